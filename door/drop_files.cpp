/*
 * Walks the rows of dropFileKinds() for both lookup and listing; the first matching keyword wins.
 */
#include "door/drop_files.h"

const DropFileKind* dropFileKindOf(const CountedString& keyword) {
  for (const DropFileKind& kind : dropFileKinds()) {
    if (keyword == kind.keyword) return &kind;
  }
  return nullptr;
}

std::string dropFileKeywords() {
  std::string keywords;
  for (const DropFileKind& kind : dropFileKinds())
    keywords += (keywords.empty() ? "" : ", ") + std::string(kind.keyword);
  return keywords;
}

std::string dropFilePathFor(const DropFileKind& kind, const DoorConfig& config) {
  // Joined as they stand: no separator is put between folder and name.
  return config.dropFilePath + dropFileName(config, kind.fileName);
}
