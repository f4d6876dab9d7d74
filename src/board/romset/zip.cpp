/*
 * Finds a zip archive's end record, walks its central directory into a member list, and unpacks
 * members with their CRC-32 checked. Archive bytes come from an open file or from memory; the
 * presence of an open file decides which. A member stream goes through open, begin, reads until
 * the size is reached or a read gives 0, then finish, whose verdict alone says whether the bytes
 * were good. Failures come back as false or a zero count.
 */
#include "board/romset/zip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

constexpr uint64_t smallest_archive = 22;  // an end-of-directory record alone
constexpr uint64_t largest_archive = 0x10000000;
constexpr uint64_t largest_member = 0x4000000;
// The comment's length is a 16-bit field, so the end record begins at most 22 + 65535 bytes before
// the end of the archive.
constexpr uint64_t longest_comment = 65535;
constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t directory_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;
constexpr uint64_t directory_record_size = 46;
constexpr uint64_t local_header_size = 30;
// Compressed bytes read from the file at a time while unpacking.
constexpr size_t input_piece = 256 << 10;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never lands
  // in an int's sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes [base, size) of an archive of `size` bytes.
struct archive_window {
  const uint8_t* bytes;
  uint64_t base, size;
  // Takes an offset from the start of the archive, not of the window; it must not be below base.
  // With base 1000, offset 1010 is bytes + 10.
  const uint8_t* at(uint64_t offset) const { return bytes + (offset - base); }
};

// The lowest offset at which the end record may begin.
uint64_t lowest_end_record(uint64_t size) {
  // Needs size to be at least 22, or the subtraction wraps; both callers check this first. A size
  // of 100000 gives 34443, and a size of 1000 gives 0.
  return size - smallest_archive > longest_comment ? size - smallest_archive - longest_comment : 0;
}

// The end record, searched backwards; false when there is none. The window
// begins at or below lowest_end_record.
bool find_end_record(const archive_window& window, uint64_t& end_record) {
  const uint64_t lowest = lowest_end_record(window.size);
  // The test runs before the decrement, so the body sees size - 22 down to lowest inclusive, and a
  // lowest of 0 ends the loop without wrapping. The match nearest the end wins.
  for (uint64_t at = window.size - smallest_archive + 1; at-- > lowest;) {
    if (le32(window.at(at)) == end_signature) {
      end_record = at;
      return true;
    }
  }
  return false;
}

// `count` directory records from `at`, which the window must hold when
// inside the archive.
bool read_records(const archive_window& window, uint64_t at, uint32_t count,
                  std::vector<zip_member>& members) {
  const uint64_t size = window.size;
  members.reserve(count);
  while (members.size() < count) {
    // The offset is compared with size before the subtraction, which would otherwise wrap. This
    // also catches a previous record whose lengths led past the end.
    if (at > size || size - at < directory_record_size) return false;
    const uint8_t* record = window.at(at);
    if (le32(record) != directory_signature) return false;
    const uint64_t name_length = le16(record + 28);
    if (size - at - directory_record_size < name_length) return false;
    zip_member member;
    member.method = le16(record + 10);
    member.crc = le32(record + 16);
    member.compressed_size = le32(record + 20);
    member.size = le32(record + 24);
    member.header_offset = le32(record + 42);
    std::string_view name(reinterpret_cast<const char*>(record + directory_record_size),
                          name_length);
    // "roms/a.bin" becomes "a.bin"; a folder entry such as "roms/" is left with an empty name but
    // still counts as a member.
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    member.name = name;
    members.push_back(std::move(member));
    at += directory_record_size + name_length + le16(record + 30) + le16(record + 32);
  }
  return true;
}

// Bytes [offset, end) of the archive, from memory or from its file.
bool read_archive(const zip_archive& archive, uint64_t offset, uint8_t* out, size_t count) {
  if (archive.file.is_open()) return archive.file.read_at(offset, out, count);
  // Written as a subtraction after the offset check, so that a large count cannot overflow a sum
  // and pass.
  if (offset > archive.bytes.size() || archive.bytes.size() - offset < count) return false;
  if (count) std::memcpy(out, archive.bytes.data() + offset, count);
  return true;
}

}  // namespace

zip_file& zip_file::operator=(zip_file&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before it is replaced. The source is then set to -1,
    // so exactly one object closes the new one.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

zip_file::~zip_file() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool zip_file::read_at(uint64_t offset, uint8_t* out, size_t count) const {
  while (count) {
    // pread uses no shared file position, so several streams can read from one open archive
    // without disturbing each other. It may return less than asked, hence the loop.
    const ssize_t got = ::pread(descriptor_, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool read_zip_directory(const std::string& path, zip_archive& archive) {
  // Everything is reset first, and file and size are set only on success, so a false return leaves
  // an empty archive with no file open.
  archive.bytes.clear();
  archive.file = zip_file();
  archive.size = 0;
  archive.members.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error || size < smallest_archive || size > largest_archive) return false;
  zip_file file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return false;

  // Only the end record's search range and the directory are read; member
  // data is read when a member is unpacked.
  const uint64_t tail = lowest_end_record(size);
  std::vector<uint8_t> window_bytes(size - tail);
  if (!file.read_at(tail, window_bytes.data(), window_bytes.size())) return false;
  archive_window window{window_bytes.data(), tail, size};
  uint64_t end_record = 0;
  if (!find_end_record(window, end_record)) return false;
  const uint32_t count = le16(window.at(end_record + 10));
  const uint64_t directory = le32(window.at(end_record + 16));
  // The directory starts before the tail already read, so the window is read again from there.
  // With size 100000 and tail 34443, a directory at 20000 takes 80000 bytes. An offset beyond the
  // archive is left for read_records to refuse.
  if (count && directory < tail) {
    window_bytes.resize(size - directory);
    if (!file.read_at(directory, window_bytes.data(), window_bytes.size())) return false;
    // The resize may have moved the buffer, so the window must be pointed at it afresh.
    window = {window_bytes.data(), directory, size};
  }
  if (!read_records(window, directory, count, archive.members)) {
    archive.members.clear();
    return false;
  }
  archive.file = std::move(file);
  archive.size = size;
  return true;
}

bool parse_zip_directory(zip_archive& archive) {
  archive.members.clear();
  // Dropping any open file makes later member reads come from archive.bytes.
  archive.file = zip_file();
  const uint64_t size = archive.bytes.size();
  archive.size = size;
  if (size < smallest_archive || size > largest_archive) return false;
  const archive_window window{archive.bytes.data(), 0, size};
  uint64_t end_record = 0;
  if (!find_end_record(window, end_record)) return false;
  return read_records(window, le32(window.at(end_record + 16)), le16(window.at(end_record + 10)),
                      archive.members);
}

zip_member_stream::~zip_member_stream() {
  if (inflating_) inflateEnd(&inflater_);
}

bool zip_member_stream::open(const zip_archive& archive, const zip_member& member) {
  // Only pointers are kept, so the archive and the member must outlive the stream and stay where
  // they are.
  archive_ = &archive;
  member_ = &member;
  const uint64_t size = archive.size;
  const uint64_t header = member.header_offset;
  if (header > size || size - header < local_header_size) return false;
  uint8_t local[local_header_size];
  if (!read_archive(archive, header, local, sizeof local)) return false;
  if (le32(local) != local_signature) return false;
  // The name and extra lengths are taken from the local header, since its extra field may differ
  // in length from the directory's. The sizes still come from the directory.
  data_ = header + local_header_size + le16(local + 26) + le16(local + 28);
  if (data_ > size || size - data_ < member.compressed_size) return false;
  // The limit of 64 MiB is tested before extract_zip_member sizes its output, and keeps each
  // read's room within zlib's uInt.
  return member.size <= largest_member;
}

bool zip_member_stream::begin() {
  crc_ = crc32_z(0L, Z_NULL, 0);
  switch (member_->method) {
    case 0:
      // Stored data is copied out unchanged, so both sizes must agree.
      return member_->compressed_size == member_->size;
    case 8:
      // Negative window bits select raw deflate, without a zlib header or trailer, with a 32 KiB
      // window. inflating_ is set only after success, because the destructor calls inflateEnd by
      // it.
      if (inflateInit2(&inflater_, -15) != Z_OK) return false;
      inflating_ = true;
      return true;
    default:
      return false;
  }
}

// More compressed bytes for the inflater: straight from memory, or the next
// piece of the file.
bool zip_member_stream::refill() {
  // Called only once the inflater has used up its input, so replacing next_in loses nothing. From
  // a file, 600 KiB of compressed data arrives as pieces of 256, 256 and 88 KiB.
  const uint64_t left = member_->compressed_size - consumed_;
  if (!archive_->file.is_open()) {
    inflater_.next_in = const_cast<Bytef*>(archive_->bytes.data() + data_ + consumed_);
    inflater_.avail_in = static_cast<uInt>(left);
    consumed_ += left;
    return true;
  }
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, input_piece));
  input_.resize(input_piece);
  if (!archive_->file.read_at(data_ + consumed_, input_.data(), piece)) return false;
  inflater_.next_in = input_.data();
  inflater_.avail_in = static_cast<uInt>(piece);
  consumed_ += piece;
  return true;
}

// One inflate call. The outcome is that of unpacking the member in one call
// into a buffer of its size: a call that can make no progress (the stream
// needs more input than the member has, or more room than its size) fails,
// and so does a damaged stream.
bool zip_member_stream::step() {
  if (inflater_.avail_in == 0 && consumed_ < member_->compressed_size && !refill()) {
    failed_ = true;
    return false;
  }
  // With no input left, or no room, inflate returns Z_BUF_ERROR, which counts as a failure below.
  // That is what ends the loops in read and finish on a truncated member.
  const int status = inflate(&inflater_, Z_NO_FLUSH);
  if (status == Z_STREAM_END) {
    ended_ = true;
  } else if (status != Z_OK) {
    failed_ = true;
    return false;
  }
  return true;
}

size_t zip_member_stream::read(uint8_t* out, size_t room) {
  if (failed_) return 0;
  room = static_cast<size_t>(std::min<uint64_t>(room, member_->size - produced_));
  if (room == 0) return 0;
  size_t count = 0;
  if (!inflating_) {
    if (!read_archive(*archive_, data_ + produced_, out, room)) {
      failed_ = true;
      return 0;
    }
    count = room;
  } else {
    if (ended_) return 0;
    inflater_.next_out = out;
    inflater_.avail_out = static_cast<uInt>(room);
    // Runs until the room is full, the stream ends or a step fails. Bytes produced before a
    // failure are still returned; the next read gives 0 and finish reports false.
    while (inflater_.avail_out > 0 && !ended_ && step()) {
    }
    count = room - inflater_.avail_out;
  }
  crc_ = crc32_z(crc_, out, count);
  produced_ += count;
  return count;
}

bool zip_member_stream::finish() {
  if (inflating_ && !failed_ && !ended_) {
    // Every byte of the member was given out: the stream must end without
    // producing more.
    uint8_t spare = 0;
    while (!ended_ && !failed_) {
      // inflate refuses a null next_out even when avail_out is 0, so a spare byte is supplied that
      // is never written.
      inflater_.next_out = &spare;
      inflater_.avail_out = 0;
      step();
    }
  }
  // A deflate stream that ended early is caught by the produced_ comparison, and so is a caller
  // that stopped reading a stored member too soon.
  return !failed_ && (!inflating_ || ended_) && produced_ == member_->size &&
         static_cast<uint32_t>(crc_) == member_->crc;
}

bool extract_zip_member(const zip_archive& archive, const zip_member& member,
                        std::vector<uint8_t>& output) {
  zip_member_stream stream;
  if (!stream.open(archive, member)) return false;
  output.resize(member.size);
  if (!stream.begin()) return false;
  size_t done = 0;
  while (done < output.size()) {
    const size_t count = stream.read(output.data() + done, output.size() - done);
    // A count of 0 before the output is full means a fault or an early end. finish then returns
    // false, and output keeps its full size with only part of it unpacked.
    if (count == 0) break;
    done += count;
  }
  return stream.finish();
}
