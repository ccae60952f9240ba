// One write the quit makes to a file the BBS reads back when the door ends:
// a field put in place (one pwrite, then a flush), or a small file replaced
// whole. It is a value, so the quit can record it before making it and a
// later step can tell, from the file alone, whether it was made.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

// The offset of an edit that replaces the whole file.
constexpr int64_t kWholeFile = -1;

struct HandBackEdit {
  std::string path;
  int64_t offset = kWholeFile;
  // What is there now: the field's bytes, or the file's content ("" when
  // there is no file).
  std::string before;
  std::string after;
};

// Makes the edit: `after` at `offset` in one write and flushed to the disk,
// or the whole file replaced. 0, or the DOS error; a failed field write puts
// `before` back. Its calls on the disk go through `files`.
int applyHandBackEdit(const HandBackEdit& edit, FileSystem& files);
// Whether the file holds `after` where the edit puts it.
bool handBackEditApplied(const HandBackEdit& edit, FileSystem& files);
// Reads `length` bytes at `offset` of an existing file (case-blind). 0, or
// the DOS error; a file that ends short is a read error.
int readFileField(const std::string& path, int64_t offset, size_t length, std::string& bytes, FileSystem& files);
