/*
 * Packs text into gzip members and reads such text back from memory or from a file. GzipMember
 * makes one complete member per call, so its results can be appended to one another, and Gunzip
 * walks such a chain member by member. ReadMaybeGzipped loads a regular file, lets the first two
 * bytes decide, and passes compressed content through Gunzip under the same limit.
 */
#include "recordings/gzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace recordings {

namespace {

// zlib's window bits for a gzip wrapper instead of zlib's own.
constexpr int kGzipWindow = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

std::string GzipMember(std::string_view text) {
  z_stream z{};
  // A batch of lines is small: the default level costs next to nothing.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // A single deflate call must finish the member, so the buffer starts at zlib's worst-case size.
  // Any result but Z_STREAM_END gives an empty string, which callers take as failure.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(result == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

bool LooksGzipped(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// Empty input succeeds with empty text. Bytes after the last member that are not gzip fail the
// call.
bool Gunzip(std::string_view compressed, size_t limit, std::string* text, std::string* why) {
  text->clear();
  size_t at = 0;
  char buffer[64 * 1024];
  // One member after another until the bytes are used up.
  while (at < compressed.size()) {
    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) {
      *why = "cannot start zlib";
      return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + at));
    z.avail_in = static_cast<uInt>(compressed.size() - at);
    int result = Z_OK;
    // Z_OK means more may follow. On truncated input a later call can make no progress and returns
    // Z_BUF_ERROR.
    while (result == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      result = inflate(&z, Z_NO_FLUSH);
      const size_t got = sizeof buffer - z.avail_out;
      // Checked before appending, so text never exceeds limit: with 100000, a first chunk of 65536
      // is kept and a second full one is refused.
      if (text->size() + got > limit) {
        inflateEnd(&z);
        *why = "holds more than " + std::to_string(limit) + " bytes uncompressed";
        return false;
      }
      text->append(buffer, got);
    }
    // What inflate left unread belongs to the next member: of 70 bytes with 30 left, used is 40.
    const size_t used = compressed.size() - at - z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
      *why =
          result == Z_BUF_ERROR ? "the compressed data is cut short" : "not gzip data, or damaged";
      return false;
    }
    at += used;
  }
  return true;
}

bool ReadMaybeGzipped(const std::string& path, size_t limit, std::string* text, std::string* why) {
  const auto refuse = [&](const std::string& what) {
    *why = path + ": " + what;
    return false;
  };
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open, before fstat can refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refuse(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse("is not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    close(fd);
    return refuse("is larger than " + std::to_string(limit) + " bytes");
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // A file that shrank after fstat ends the loop early; the unread zeros are cut off.
  bytes.resize(done);
  if (!LooksGzipped(bytes)) {
    *text = std::move(bytes);
    return true;
  }
  std::string reason;
  if (!Gunzip(bytes, limit, text, &reason)) return refuse(reason);
  return true;
}

}  // namespace recordings
