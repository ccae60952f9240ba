/*
 * Makes one file edit described by a value and tells from the file alone whether it is in place,
 * with the offset choosing between a whole file and a field.
 */
#include "account/hand_back_edit.h"

#include "platform/files.h"
#include "platform/program_exit.h"

int readFileField(const std::string& path, int64_t offset, size_t length, std::string& bytes, FileSystem& files) {
  RecordFile file(files);
  int error = file.open(path);
  if (error != 0) return error;
  bytes.assign(length, '\0');
  return file.readAt(offset, bytes.data(), length);
}

int applyHandBackEdit(const HandBackEdit& edit, FileSystem& files) {
  if (edit.offset == kWholeFile) return replaceWholeFile(edit.path, edit.after, files);
  RecordFile file(files);
  int error = file.open(edit.path);
  if (error != 0) return error;
  error = file.writeAt(edit.offset, edit.after.data(), edit.after.size());
  // The failed write may have changed part of the field, so the old bytes go back; the result of
  // this second write is ignored and the caller gets the first error.
  if (error != 0) file.writeAt(edit.offset, edit.before.data(), edit.before.size());
  return error;
}

bool handBackEditApplied(const HandBackEdit& edit, FileSystem& files) {
  std::string now;
  if (edit.offset == kWholeFile) return readWholeFile(edit.path, now, files) == 0 && now == edit.after;
  // A file that cannot be read counts as not edited.
  return readFileField(edit.path, edit.offset, edit.after.size(), now, files) == 0 && now == edit.after;
}
