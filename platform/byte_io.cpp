/*
 * Gives byte streams their buffering and bounds. FileOutBuf is a stream buffer that writes either
 * to a descriptor or to a C file, with a buffer that doubles from first_buffer_bytes up to
 * buffer_bytes. OutputFile is an ostream over a FileOutBuf attached to an AsideFile's descriptor:
 * its buffer must be finished before the file is named, so place_new and replace drain it first
 * and name the file only when every byte went through. The header helpers read words, lines and
 * numbers with length limits. ByteSource and ByteSink put growing byte buffers over an istream or
 * an ostream.
 */
#include "platform/byte_io.h"

#include "platform/aside_file.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------
// FileOutBuf

void FileOutBuf::start()
{
    // Each target starts clean: the failure and byte count of the earlier one do not carry over.
    failed_ = false;
    written_ = 0;
    buffer_.resize(first_buffer_bytes);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void FileOutBuf::attach(int fd)
{
    // The earlier target is drained first. A descriptor is only forgotten by finish, never closed,
    // so it stays with whoever opened it.
    finish();
    fd_ = fd;
    if (fd_ >= 0) start();
}

void FileOutBuf::attach(std::FILE* file)
{
    finish();
    file_ = file;
    if (file_) start();
}

bool FileOutBuf::write_direct(const char* s, std::size_t n)
{
    // A failure sticks: after one, nothing more is written until start clears it, so later bytes
    // never land after a hole.
    if (failed_ || !is_open()) return false;
    if (file_) {
        if (std::fwrite(s, 1, n, file_) != n) failed_ = true;
        written_ += n;
    }
    // A descriptor may take less than asked per call, so the loop resumes where the last call
    // stopped: 10000 bytes may go as 4096, then 5904. A result of 0 counts as failure, so the loop
    // cannot spin forever.
    while (fd_ >= 0 && n != 0 && !failed_) {
        const ssize_t wrote = ::write(fd_, s, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failed_ = true;
            break;
        }
        s += wrote;
        n -= static_cast<std::size_t>(wrote);
        written_ += static_cast<std::uint64_t>(wrote);
    }
    // The test hook is handed the running total of bytes written.
    if (platform::after_write_for_testing) platform::after_write_for_testing(written_);
    return !failed_;
}

bool FileOutBuf::drain()
{
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = n == 0 || write_direct(pbase(), n);
    // The put area is reset even after a failure; later bytes then reach write_direct, which
    // refuses them.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

void FileOutBuf::grow()
{
    // Doubles up to buffer_bytes. It is only called with an empty put area, since setp drops the
    // write position.
    if (buffer_.size() >= buffer_bytes) return;
    buffer_.resize(std::min(2 * buffer_.size(), buffer_bytes));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FileOutBuf::int_type FileOutBuf::overflow(int_type ch)
{
    // Runs when the put area is full: it drains, grows, then stores ch in the fresh room. With eof
    // it only drains and reports success through not_eof.
    if (!is_open() || !drain()) return traits_type::eof();
    grow();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FileOutBuf::xsputn(const char* s, std::streamsize n)
{
    // A block that fits is copied. Otherwise the buffer is drained; a block under half the
    // (possibly grown) buffer is kept, and a larger one is written directly. A return of 0 makes
    // the ostream set badbit.
    if (!is_open() || n <= 0) return 0;
    const auto count = static_cast<std::size_t>(n);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (count <= room) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(count));
        return n;
    }
    // Too large for what is left: send the buffer, then the block itself.
    if (!drain()) return 0;
    // Small writes that fill the buffer earn a larger one; large blocks go
    // straight to the file and need none.
    if (count < buffer_.size() / 2) grow();
    // With 8192 bytes (100 free), a 3000 byte block: drain, grow to 16384 if the cap allows, and
    // copy, since 3000 < 8192. A 9000 byte block goes to write_direct.
    if (count < buffer_.size() / 2) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(count));
        return n;
    }
    return write_direct(s, count) ? n : 0;
}

int FileOutBuf::sync()
{
    if (!is_open()) return -1;
    // For a C file, fflush is also needed to push the bytes out of the C library's own buffer.
    if (!drain() || (file_ && std::fflush(file_) != 0)) failed_ = true;
    return failed_ ? -1 : 0;
}

bool FileOutBuf::finish()
{
    // Not open: it gives the last outcome again, so a second finish after a failure still reports
    // it.
    if (!is_open()) return !failed_;
    // A failed drain has already set failed_ in write_direct.
    drain();
    if (file_ && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    fd_ = -1;
    setp(nullptr, nullptr);
    buffer_.clear();
    return !failed_;
}

// ---------------------------------------------------------------------------
// OutputFile

OutputFile::OutputFile(const std::string& name, Create create) : std::ostream(nullptr)
{
    // The base is built without a buffer because buf_ is not yet constructed then. On a failed
    // open the buffer stays unattached and every write fails.
    rdbuf(&buf_);
    bool opened = false;
    switch (create) {
    case Create::new_name: opened = file_.create_new(name); break;
    case Create::replacing: opened = file_.create_replacing(name); break;
    case Create::in_place: opened = file_.open_in_place(name); break;
    }
    // file_ keeps ownership of the descriptor; buf_ only writes through it.
    if (opened)
        buf_.attach(file_.descriptor());
    else
        setstate(std::ios::failbit);
}

OutputFile::OutputFile(std::FILE* file) : std::ostream(nullptr)
{
    rdbuf(&buf_);
    buf_.attach(file);
    if (!buf_.is_open()) setstate(std::ios::failbit);
}

// An unplaced file is removed, or the line naming what stays is printed.
OutputFile::~OutputFile() { discard(); }

platform::Placed OutputFile::end_writes()
{
    // Whole means the buffer drained and no insertion was refused (badbit). A short file is
    // reported as not_on_disk and stays aside.
    const bool whole = buf_.finish() && !bad();
    if (!whole) setstate(std::ios::failbit);
    return whole ? platform::Placed::done : platform::Placed::not_on_disk;
}

platform::Placed OutputFile::place_new(const std::string& name)
{
    platform::Placed how = end_writes();
    // Naming happens only for a whole file; otherwise the file stays aside, for discard to remove.
    if (how == platform::Placed::done) how = file_.place_new(name);
    // Any outcome but done sets failbit, so a plain test of the stream sees it.
    if (how != platform::Placed::done) setstate(std::ios::failbit);
    return how;
}

platform::Placed OutputFile::replace()
{
    platform::Placed how = end_writes();
    // A C file is closed by now; the one of a descriptor is named or closed.
    if (how == platform::Placed::done && file_.is_open()) how = file_.replace();
    if (how != platform::Placed::done) setstate(std::ios::failbit);
    return how;
}

bool OutputFile::discard()
{
    // Finishing first detaches the buffer, so no later write reaches the descriptor that discard
    // closes.
    buf_.finish();
    return platform::discard_or_say(file_);
}

// ---------------------------------------------------------------------------
// Header helpers

bool skip_line(std::istream& in)
{
    // A last line with no newline counts as failure, as does an empty stream.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // ignore() stops at the newline it took, or sets eofbit when it met the end.
    if (in.eof()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return !in.fail();
}

namespace {

// The white space of stream extraction in the classic locale.
bool is_space(std::streambuf::int_type c)
{
    // Space for this test comes from these six bytes only, whatever the stream's locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool read_word(std::istream& in, std::string& word, std::size_t limit)
{
    word.clear();
    // Leading white space is skipped. At limit bytes reading stops and leaves the rest of the word
    // in the stream: with limit 4, "abcdef x" gives "abcd" and leaves "ef x" for
    // skip_rest_of_word.
    const std::istream::sentry ok(in);  // skips white space; fails at the end
    if (!ok) return false;
    std::streambuf& buf = *in.rdbuf();
    constexpr auto eof = std::streambuf::traits_type::eof();
    for (auto c = buf.sgetc();; c = buf.snextc()) {
        if (c == eof) {
            in.setstate(std::ios::eofbit);
            break;
        }
        if (is_space(c) || word.size() == limit) break;
        word.push_back(std::streambuf::traits_type::to_char_type(c));
    }
    // Clears the width, as operator>> does after extracting a string.
    in.width(0);
    if (word.empty()) in.setstate(std::ios::failbit);
    return !word.empty();
}

void skip_rest_of_word(std::istream& in)
{
    // Stops before the white space, leaving it for the next read.
    if (!in.good()) return;
    std::streambuf& buf = *in.rdbuf();
    constexpr auto eof = std::streambuf::traits_type::eof();
    for (auto c = buf.sgetc();; c = buf.snextc()) {
        if (c == eof) {
            in.setstate(std::ios::eofbit);
            return;
        }
        if (is_space(c)) return;
    }
}

bool read_line(std::istream& in, std::string& line, bool& cut, std::size_t limit)
{
    line.clear();
    cut = false;
    // The true argument keeps leading white space as part of the line. The limit is checked after
    // the newline test, so "abcd\n" with limit 4 is whole (cut false), while "abcde\n" gives
    // "abcd" with cut set and "e\n" left.
    const std::istream::sentry ok(in, true);
    if (!ok) return false;
    std::streambuf& buf = *in.rdbuf();
    constexpr auto eof = std::streambuf::traits_type::eof();
    bool took = false;
    for (auto c = buf.sgetc();; c = buf.snextc()) {
        if (c == eof) {
            in.setstate(std::ios::eofbit);
            break;
        }
        if (c == '\n') {
            buf.sbumpc();
            took = true;
            break;
        }
        if (line.size() == limit) {
            cut = true;
            break;
        }
        line.push_back(std::streambuf::traits_type::to_char_type(c));
    }
    // An empty line ("\n") still succeeds; only an end with nothing read fails.
    if (!took && line.empty()) in.setstate(std::ios::failbit);
    return took || !line.empty();
}

namespace {

// The bytes of another buffer, as far as limit of them: the end of input
// after that. Bytes are taken from the other buffer itself, so what the
// extraction leaves stays there.
class LimitedView : public std::streambuf {
public:
    // It has no buffer of its own: every byte goes through underflow or uflow, so left_ counts
    // exactly the bytes taken.
    LimitedView(std::streambuf* source, std::size_t limit) : source_(source), left_(limit) {}
    bool exhausted() const { return left_ == 0; }

protected:
    // Peeks without taking, so the byte that ends a number stays in the source and left_ is
    // unchanged.
    int_type underflow() override { return left_ == 0 ? traits_type::eof() : source_->sgetc(); }
    int_type uflow() override
    {
        if (left_ == 0) return traits_type::eof();
        --left_;
        return source_->sbumpc();
    }

private:
    std::streambuf* source_;
    std::size_t left_;
};

template <class T>
std::istream& extract_bounded(std::istream& in, BoundedNumber<T> n)
{
    // White space first, as >> skips it (and fails at the end of input).
    const std::istream::sentry ready(in);
    if (!ready) return in;
    // Allows one byte over limit, so a number that uses all of it is too long. With limit 3, "123
    // " leaves one byte unused and passes; "1234" uses all 4 and fails. The bytes read stay
    // consumed.
    LimitedView view(in.rdbuf(), n.limit + 1);
    std::istream part(&view);
    // The sentry has already skipped white space. Flags and locale are copied so the number is
    // parsed as in would parse it.
    part.flags(in.flags() & ~std::ios::skipws);
    part.imbue(in.getloc());
    part >> n.value;
    if (view.exhausted()) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // Only fail and eof are passed on to in.
    std::ios::iostate state = part.rdstate() & (std::ios::failbit | std::ios::eofbit);
    in.setstate(state);
    return in;
}

} // namespace

std::istream& operator>>(std::istream& in, BoundedNumber<int> n) { return extract_bounded(in, n); }
std::istream& operator>>(std::istream& in, BoundedNumber<float> n) { return extract_bounded(in, n); }
std::istream& operator>>(std::istream& in, BoundedNumber<double> n) { return extract_bounded(in, n); }

// ---------------------------------------------------------------------------
// ByteSource

ByteSource::ByteSource(std::istream& in, std::size_t block)
    : in_(in), block_(std::max<std::size_t>(block, 16)), buffer_(std::min(block_, first_block))
{
}

std::span<const std::uint8_t> ByteSource::available(std::size_t min)
{
    // Enough is buffered, or nothing more will come: the buffered bytes are returned without a
    // read.
    if (end_ - pos_ >= min || exhausted_) return {buffer_.data() + pos_, end_ - pos_};
    // Keep the unread tail, then fill the rest of the buffer.
    const std::size_t left = end_ - pos_;
    // Keeps the unread tail at the front, so at least min bytes fit without growing past what is
    // needed.
    if (left != 0 && pos_ != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, left);
    pos_ = 0;
    end_ = left;
    // The last fill took all the buffer held: the input is larger.
    if (filled_ && buffer_.size() < block_) buffer_.resize(std::min(2 * buffer_.size(), block_), left);
    // A request larger than block_ still gets a buffer of that size.
    if (buffer_.size() < min) buffer_.resize(min, left);
    // A short read sets failbit, so reading stops once the input has ended.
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
    // Only a fill that used the whole buffer lets the next call double it.
    filled_ = end_ == buffer_.size();
    return {buffer_.data() + pos_, end_ - pos_};
}

// Large reads go straight into dest, 1 GiB per call at most, so the size always fits a streamsize.
// Fewer than n bytes come back only at the end of input.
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
    // What is buffered, then past the buffer: the skipped bytes are never copied.
    const std::uint64_t buffered = std::min<std::uint64_t>(n, end_ - pos_);
    pos_ += static_cast<std::size_t>(buffered);
    std::uint64_t done = buffered;
    // Each ignore call skips at most half of the streamsize maximum.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max() / 2);
    while (done < n && !exhausted_ && in_.good()) {
        const auto want = static_cast<std::streamsize>(std::min(n - done, most));
        in_.ignore(want);
        const auto got = static_cast<std::uint64_t>(in_.gcount());
        done += got;
        if (got < static_cast<std::uint64_t>(want) || !in_.good()) exhausted_ = true;
    }
    return done;
}

// Counts the bytes that can be had, without reading when the stream can seek: the distance from
// here to its end, after which the position is restored. Otherwise it reads ahead up to half the
// spare memory budget: with a 1000 MB budget and 200 MB held, at most 400 MB.
std::uint64_t ByteSource::bytes_known(std::uint64_t enough)
{
    const std::uint64_t buffered = end_ - pos_;
    if (buffered >= enough || exhausted_ || !in_.good()) return buffered;
    std::streambuf& buf = *in_.rdbuf();
    const std::streamoff here = buf.pubseekoff(0, std::ios::cur, std::ios::in);
    if (here >= 0) {
        const std::streamoff end = buf.pubseekoff(0, std::ios::end, std::ios::in);
        // Where the stream cannot go back, the bytes after here are lost to
        // this reader: it has met the end of its input.
        if (buf.pubseekpos(here, std::ios::in) != std::streampos(here)) {
            exhausted_ = true;
            return buffered;
        }
        // A failed seek to the end (-1) falls through to reading ahead.
        if (end >= here) return buffered + static_cast<std::uint64_t>(end - here);
    }
    const std::uint64_t budget = platform::memory_budget(), held = platform::heap_bytes_held();
    const std::uint64_t spare = budget > held ? (budget - held) / 2 : 0;
    const auto ahead = static_cast<std::size_t>(
        std::min({enough, spare, std::uint64_t{std::numeric_limits<std::size_t>::max()}}));
    // Only an empty buffer is replaced, so no unread byte is lost when pos_ and end_ are reset.
    if (pos_ == end_ && buffer_.size() < ahead) {
        // One buffer filled at once: huge pages spare a page fault per 4 KB.
        pos_ = end_ = 0;
        buffer_.resize(ahead);
        platform::advise_huge_pages(buffer_.data(), ahead);
    }
    return available(ahead).size();
}

// ---------------------------------------------------------------------------
// ByteSink

ByteSink::ByteSink(std::ostream& out, std::size_t capacity)
    : out_(out), capacity_(std::max<std::size_t>(capacity, 16)), buffer_(std::min(capacity_, first_buffer))
{
}

// Flushes, then doubles toward capacity_, or grows to n where n is larger.
void ByteSink::make_room(std::size_t n)
{
    flush();
    if (buffer_.size() < capacity_ || buffer_.size() < n)
        buffer_.resize(std::max(n, std::min(2 * buffer_.size(), capacity_)));
}

void ByteSink::flush()
{
    if (used_ == 0) return;
    // Write errors are left in out_'s state; the bytes count as gone either way.
    out_.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void ByteSink::put(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // With a 64 KB buffer holding 60 KB, a 10 KB block forces a flush and is then copied in; a
    // block at least as large as the buffer is written directly.
    if (bytes.size() <= buffer_.size() - used_) {
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    make_room(0);
    if (bytes.size() < buffer_.size()) {
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        used_ = bytes.size();
        return;
    }
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

