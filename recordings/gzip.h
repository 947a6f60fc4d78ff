// The gzip format (RFC 1952) of the recordings kept compressed: a trace or a
// CSV whose name ends in .gz is written a batch at a time, each batch a gzip
// member of its own, so the file is whole gzip after every write, and what
// a full disk refuses is whole lines. gzip -d, zcat and zlib read the members
// one after another as one text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recordings {

// The text as one gzip member (no name, no time stamp).
std::string GzipMember(std::string_view text);

// Whether bytes begin as gzip does (1F 8B).
bool LooksGzipped(std::string_view bytes);

// The whole text of the gzip members in `compressed`, one after another.
// False with the reason in why when they are not gzip, are cut short, or
// would hold more than `limit` bytes; *text then holds what came before.
bool Gunzip(std::string_view compressed, size_t limit, std::string* text, std::string* why);

// A file's text: as it is, or uncompressed when it is gzip. False with the
// path and the reason in why when it cannot be read or is larger than
// `limit` (compressed or not); only a regular file is read.
bool ReadMaybeGzipped(const std::string& path, size_t limit, std::string* text, std::string* why);

}  // namespace recordings
