#include "voxel/voxel_io.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------
// FileOutBuf

void FileOutBuf::attach(std::FILE* file)
{
    close();
    file_ = file;
    failed_ = false;
    if (!file_) return;
    // Our buffer is the only one: the C library writes our blocks straight out.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.resize(buffer_bytes);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FileOutBuf::write_direct(const char* s, std::size_t n)
{
    if (failed_ || !file_) return false;
    if (n != 0 && std::fwrite(s, 1, n, file_) != n) failed_ = true;
    return !failed_;
}

bool FileOutBuf::drain()
{
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = write_direct(pbase(), n);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

FileOutBuf::int_type FileOutBuf::overflow(int_type ch)
{
    if (!file_ || !drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FileOutBuf::xsputn(const char* s, std::streamsize n)
{
    if (!file_ || n <= 0) return 0;
    const auto count = static_cast<std::size_t>(n);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (count <= room) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(count));
        return n;
    }
    // Too large for what is left: send the buffer, then the block itself.
    if (!drain()) return 0;
    if (count < buffer_.size() / 2) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(count));
        return n;
    }
    return write_direct(s, count) ? n : 0;
}

int FileOutBuf::sync()
{
    if (!file_) return -1;
    if (!drain() || std::fflush(file_) != 0) failed_ = true;
    return failed_ ? -1 : 0;
}

bool FileOutBuf::close()
{
    if (!file_) return false;
    drain();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    setp(nullptr, nullptr);
    buffer_.clear();
    buffer_.shrink_to_fit();
    return !failed_;
}

// ---------------------------------------------------------------------------
// OutputFile

OutputFile::OutputFile(const std::string& name, Mode mode, Create create) : std::ostream(nullptr)
{
    // Text mode gives the platform's line ends; "x" creates a new file only.
    const char* how = nullptr;
    if (create == Create::exclusive)
        how = mode == Mode::text ? "wx" : "wbx";
    else
        how = mode == Mode::text ? "w" : "wb";
    buf_.attach(std::fopen(name.c_str(), how));
    rdbuf(&buf_);
    if (!buf_.is_open()) setstate(std::ios::failbit);
}

OutputFile::~OutputFile() { buf_.close(); }

bool OutputFile::close()
{
    const bool was_open = buf_.is_open();
    const bool ok = buf_.close() && !bad();
    if (!was_open || !ok) setstate(std::ios::failbit);
    return was_open && ok;
}

// ---------------------------------------------------------------------------
// Header helpers

bool skip_line(std::istream& in)
{
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // ignore() stops at the newline it took, or sets eofbit when it met the end.
    if (in.eof()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return !in.fail();
}

// ---------------------------------------------------------------------------
// ByteSource

ByteSource::ByteSource(std::istream& in, std::size_t block) : in_(in), buffer_(std::max<std::size_t>(block, 16)) {}

std::span<const std::uint8_t> ByteSource::available(std::size_t min)
{
    if (end_ - pos_ >= min || exhausted_) return {buffer_.data() + pos_, end_ - pos_};
    // Keep the unread tail, then fill the rest of the buffer.
    const std::size_t left = end_ - pos_;
    if (left != 0 && pos_ != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, left);
    pos_ = 0;
    end_ = left;
    if (buffer_.size() < min) buffer_.resize(min);
    while (end_ < min && !exhausted_) {
        if (!in_.good()) {
            exhausted_ = true;
            break;
        }
        in_.read(reinterpret_cast<char*>(buffer_.data() + end_), static_cast<std::streamsize>(buffer_.size() - end_));
        const auto got = static_cast<std::size_t>(in_.gcount());
        end_ += got;
        if (got == 0 || !in_.good()) exhausted_ = true;
    }
    return {buffer_.data() + pos_, end_ - pos_};
}

std::size_t ByteSource::read_into(std::uint8_t* dest, std::size_t n)
{
    // Buffered bytes first, then straight from the stream.
    std::size_t done = std::min(n, end_ - pos_);
    if (done != 0) std::memcpy(dest, buffer_.data() + pos_, done);
    pos_ += done;
    while (done < n && !exhausted_) {
        if (!in_.good()) {
            exhausted_ = true;
            break;
        }
        const std::size_t want = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        in_.read(reinterpret_cast<char*>(dest + done), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in_.gcount());
        done += got;
        if (got == 0 || !in_.good()) exhausted_ = true;
    }
    return done;
}

std::uint64_t ByteSource::skip(std::uint64_t n)
{
    std::uint64_t done = 0;
    while (done < n) {
        const auto bytes = available(1);
        if (bytes.empty()) break;
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), n - done));
        consume(step);
        done += step;
    }
    return done;
}

// ---------------------------------------------------------------------------
// ByteSink

ByteSink::ByteSink(std::ostream& out, std::size_t capacity) : out_(out), buffer_(std::max<std::size_t>(capacity, 16)) {}

void ByteSink::flush()
{
    if (used_ == 0) return;
    out_.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void ByteSink::put(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() <= buffer_.size() - used_) {
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    flush();
    if (bytes.size() < buffer_.size()) {
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        used_ = bytes.size();
        return;
    }
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Run decoding

namespace {

constexpr std::uint64_t byte_ones = 0x0101010101010101ull;

void store_word(std::uint8_t* at, std::uint64_t w) { std::memcpy(at, &w, 8); }

// first_bytes[n]: a word whose first n bytes in memory are all ones, the rest zero.
constexpr std::array<std::uint64_t, 9> first_bytes = [] {
    std::array<std::uint64_t, 9> masks{};
    constexpr std::uint64_t all = ~std::uint64_t{0};
    for (unsigned n = 1; n <= 8; ++n)
        masks[n] = std::endian::native == std::endian::little ? all >> (64 - 8 * n) : all << (64 - 8 * n);
    return masks;
}();

enum class Store { fill, fill_zeroed, add_keep_top, none };

// The pair loop for one way of storing, so the loop carries no test of it.
//
// Into a zeroed array a run of 1 to 8 voxels is one 8-byte store: its value in
// the run's bytes, zero in the ones after it. Those lie past the decoded
// voxels, where the array is still zero, so the store changes nothing beyond
// its run, whatever follows or if nothing does. Word stores start only where
// 8 bytes remain; longer runs are filled exactly, runs of zero skipped.
template <Store mode>
RunDecodeResult decode_pairs(ByteSource& src, std::uint8_t* dest, std::uint64_t count, const RunCoding& coding)
{
    RunDecodeResult r;
    const std::uint64_t word_end = count >= 8 ? count - 7 : 0;  // word stores start below this
    std::array<std::uint64_t, 256> words{};                      // run byte -> its stored byte 8 times
    if constexpr (mode == Store::fill_zeroed)
        for (int k = 0; k < 256; ++k) words[k] = byte_ones * coding.from_file[k];
    std::uint64_t p = 0;
    while (p < count) {
        const auto bytes = src.available(2);
        if (bytes.size() < 2) break;  // no pair left (a lone value byte is dropped)
        const std::uint8_t* b = bytes.data();
        const std::size_t n = bytes.size() & ~std::size_t{1};
        std::size_t i = 0;
        for (; i < n && p < count; i += 2) {
            const std::uint8_t run_byte = b[i];
            const std::uint64_t len = b[i + 1];
            r.bytes_seen[run_byte] = true;
            if (len > count - p) {
                src.consume(i + 2);
                r.status = RunDecodeResult::Status::overrun;
                r.covered = p;
                return r;
            }
            const std::uint8_t v = coding.from_file[run_byte];
            const auto size = static_cast<std::size_t>(len);
            if constexpr (mode == Store::fill) {
                if (len == 1)
                    dest[p] = v;
                else
                    std::memset(dest + p, v, size);
            } else if constexpr (mode == Store::fill_zeroed) {
                if (len - 1 < 8 && p < word_end)  // 1 to 8 (0 wraps around)
                    store_word(dest + p, words[run_byte] & first_bytes[len]);
                else if (v != 0)
                    std::memset(dest + p, v, size);
            } else if constexpr (mode == Store::add_keep_top) {
                for (std::uint64_t q = p; q < p + len; ++q)
                    dest[q] = static_cast<std::uint8_t>((dest[q] & 0x80) + v);
            }
            r.voxels_by_byte[run_byte] += len;
            p += len;
        }
        src.consume(i);
    }
    r.covered = p;
    r.status = p < count ? RunDecodeResult::Status::ended : RunDecodeResult::Status::complete;
    return r;
}

} // namespace

RunDecodeResult decode_runs(ByteSource& src, std::uint8_t* dest, std::uint64_t count, const RunCoding& coding,
                            RunStore store, bool dest_zeroed)
{
    switch (store) {
    case RunStore::fill:
        return dest_zeroed ? decode_pairs<Store::fill_zeroed>(src, dest, count, coding)
                           : decode_pairs<Store::fill>(src, dest, count, coding);
    case RunStore::add_keep_top:
        return decode_pairs<Store::add_keep_top>(src, dest, count, coding);
    case RunStore::none:
        break;
    }
    return decode_pairs<Store::none>(src, dest, count, coding);
}

// ---------------------------------------------------------------------------
// Run encoding

namespace {

std::uint64_t load_word(const std::uint8_t* at)
{
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

// The high bit of every nonzero byte of w.
std::uint64_t nonzero_bytes(std::uint64_t w)
{
    constexpr std::uint64_t low7 = byte_ones * 0x7F;
    return (((w & low7) + low7) | w) & (byte_ones * 0x80);
}

} // namespace

RunEncodeResult encode_runs(std::span<const std::uint8_t> src, ByteSink& sink, const RunCoding& coding)
{
    RunEncodeResult r;
    const std::uint8_t* s = src.data();
    const std::size_t n = src.size();
    if (n == 0) return r;
    const std::uint8_t mask = coding.mask;
    // Counted locally: the pair stores below cannot touch a local array.
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t pairs = 0;
    // Pairs go straight into the sink's buffer.
    std::span<std::uint8_t> space = sink.free_space(2);
    std::uint8_t* o = space.data();
    std::uint8_t* o_end = o + space.size();
    std::size_t start = 0;  // of the run not yet written
    // Writes the run [start, end), in pieces of at most 255.
    const auto emit = [&](std::size_t end) {
        const std::uint8_t v = s[start] & mask;
        std::size_t len = end - start;
        counts[v] += len;
        const std::uint8_t code = coding.to_file[v];
        if (o_end - o < 2 || len > 255) {
            for (;;) {
                if (o_end - o < 2) {
                    sink.commit(o);
                    space = sink.free_space(2);
                    o = space.data();
                    o_end = o + space.size();
                }
                if (len <= 255) break;
                o[0] = code;
                o[1] = 255;
                o += 2;
                len -= 255;
                ++pairs;
            }
        }
        o[0] = code;
        o[1] = static_cast<std::uint8_t>(len);
        o += 2;
        ++pairs;
        start = end;
    };
    // A run starts wherever the masked byte differs from the one before. Eight
    // such tests at a time give a word of run starts, taken lowest first: no
    // run waits for the end of the one before it to be found.
    std::size_t q = 1;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t mask_word = byte_ones * mask;
        for (; q + 8 <= n; q += 8) {
            const auto changes = [&](std::size_t at) { return load_word(s + at) ^ load_word(s + at - 1); };
            const std::uint64_t diff = changes(q) & mask_word;
            if (diff == 0) {
                // Within a long run: look 32 bytes ahead at a time.
                while (q + 40 <= n && ((changes(q + 8) | changes(q + 16) | changes(q + 24) | changes(q + 32)) &
                                       mask_word) == 0)
                    q += 32;
                continue;
            }
            for (std::uint64_t starts = nonzero_bytes(diff); starts != 0; starts &= starts - 1)
                emit(q + static_cast<std::size_t>(std::countr_zero(starts) / 8));
        }
    }
    for (; q < n; ++q)
        if (((s[q] ^ s[q - 1]) & mask) != 0) emit(q);
    emit(n);
    sink.commit(o);
    r.voxels_by_value = counts;
    r.bytes = 2 * pairs;
    return r;
}
