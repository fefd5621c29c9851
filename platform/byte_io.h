#pragma once
// File I/O shared by every file format: an output file that reports whether
// every byte reached it, a bulk byte source for data parts and a buffered
// byte sink.
//
// Text headers are read with the input stream's own extraction (>> for words
// and numbers); data parts then go through ByteSource in large blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

#include "platform/aside_file.h"

// ---------------------------------------------------------------------------
// Buffers

// An I/O buffer: not zero-filled (its users write before they read), and
// resized by replacement, keeping only the bytes asked for.
template <class T>
class RawBuffer {
public:
    explicit RawBuffer(std::size_t n = 0) { resize(n); }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    // Now n elements, the first keep of them (at most n) as they were.
    void resize(std::size_t n, std::size_t keep = 0)
    {
        std::unique_ptr<T[]> fresh = n != 0 ? std::make_unique_for_overwrite<T[]>(n) : nullptr;
        if (keep != 0) std::copy_n(data_.get(), std::min(keep, n), fresh.get());
        data_ = std::move(fresh);
        size_ = n;
    }
    void clear() { resize(0); }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Output files

// Stream buffer over a file descriptor (not its own) or a C file (its own),
// with a buffer that starts at a page and doubles as it fills, up to a
// megabyte: a small file costs a small buffer. It remembers whether any
// write failed, so a full disk is never success.
class FileOutBuf : public std::streambuf {
public:
    static constexpr std::size_t buffer_bytes = std::size_t{1} << 20;
    static constexpr std::size_t first_buffer_bytes = std::size_t{1} << 12;

    FileOutBuf() = default;
    ~FileOutBuf() override { finish(); }
    FileOutBuf(const FileOutBuf&) = delete;
    FileOutBuf& operator=(const FileOutBuf&) = delete;

    // Writes to fd, which stays its owner's.
    void attach(int fd);
    // Takes ownership of an open C file (such as a memory stream), keeping
    // its own buffering.
    void attach(std::FILE* file);
    bool is_open() const { return fd_ >= 0 || file_ != nullptr; }
    // Writes what is buffered and lets go of the file (closing a C file);
    // true when every byte was written. Again later: the same answer.
    bool finish();
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void start();
    bool drain();
    // Doubles the (drained) buffer while below buffer_bytes.
    void grow();
    bool write_direct(const char* s, std::size_t n);

    int fd_ = -1;
    std::FILE* file_ = nullptr;
    RawBuffer<char> buffer_;
    bool failed_ = false;
    std::uint64_t written_ = 0;
};

// An output file stream (the ofstream operations the writers use: <<, write,
// is_open) over a file that one platform::AsideFile owns from its creation
// to its name, or over a C file. Naming it ends the writes; a file that was
// not named is discarded when the stream goes ("Error removing [..]" when it
// stays). Used by one thread at a time.
class OutputFile : public std::ostream {
public:
    // new_name: a new file aside in the name's folder, named by place_new.
    // replacing: what stands at the name (where a chain of links there ends)
    //   is replaced only by a complete file, by replace(); see
    //   platform::AsideFile::create_replacing for where that is in place.
    // in_place: truncates what stands at the name and writes there.
    enum class Create { new_name, replacing, in_place };

    // Opens name; on failure the stream is not open and has failbit set.
    // Bytes are written as they are: a newline is the one byte 10.
    OutputFile(const std::string& name, Create create);
    // Takes over an open C file, such as a memory stream.
    explicit OutputFile(std::FILE* file);
    ~OutputFile() override;

    bool is_open() const { return buf_.is_open(); }
    // Ends the writes, then gives a new_name file the name name (in the
    // folder it was opened in), never over anything there.
    platform::Placed place_new(const std::string& name);
    // Ends the writes, then puts the file at the name it was opened for (a
    // C file is closed).
    platform::Placed replace();
    // Removes a file not named; when it stays, says so, naming it. True when
    // nothing of it stays aside.
    bool discard();

private:
    // Every byte written: done, else not_on_disk.
    platform::Placed end_writes();

    FileOutBuf buf_;
    platform::AsideFile file_;
};

// ---------------------------------------------------------------------------
// Header helpers (stream extraction semantics)

// Takes characters up to and including the next newline byte; false when the
// input ends (or fails) before one is found.
bool skip_line(std::istream& in);

// The most bytes of a word or line that a reader keeps to compare with its
// keywords: a longer one matches none of them, so memory never grows with the
// input, and a word without end (a link to /dev/zero) is still one step.
constexpr std::size_t keyword_bytes = 256;

// A word as in >> word (white space skipped first), keeping at most limit
// bytes; the rest of a longer word stays in the stream. False (and failbit)
// when no word could be read.
bool read_word(std::istream& in, std::string& word, std::size_t limit = keyword_bytes);
// Takes the rest of a word that read_word cut: the bytes up to the next white
// space, none when the word had ended.
void skip_rest_of_word(std::istream& in);
// A line as std::getline splits it (at byte 10, taken but not kept), keeping
// at most limit bytes: a longer line stops there with its rest unread and cut
// set. False (and failbit) when nothing could be read.
bool read_line(std::istream& in, std::string& line, bool& cut, std::size_t limit = keyword_bytes);

// A number as in >> value, except that its text may not pass limit bytes: a
// longer one (digits without end from a pipe) fails the stream after limit + 1
// bytes instead of being read, or buffered, to its end. Use: in >> bounded(x).
template <class T>
struct BoundedNumber {
    T& value;
    std::size_t limit;
};
template <class T>
BoundedNumber<T> bounded(T& value, std::size_t limit = keyword_bytes)
{
    return {value, limit};
}
std::istream& operator>>(std::istream& in, BoundedNumber<int> n);
std::istream& operator>>(std::istream& in, BoundedNumber<float> n);
std::istream& operator>>(std::istream& in, BoundedNumber<double> n);

// ---------------------------------------------------------------------------
// Bulk input of data parts

// Reads the rest of an input stream in blocks of up to block bytes: the
// buffer starts at a page and doubles while reads fill it, so a short input
// costs a short buffer. It may read ahead of what its user consumed: a format
// with several sections after its header keeps using the same ByteSource.
class ByteSource {
public:
    static constexpr std::size_t default_block = std::size_t{1} << 18;
    static constexpr std::size_t first_block = std::size_t{1} << 12;

    explicit ByteSource(std::istream& in, std::size_t block = default_block);

    // The bytes buffered now; at least min of them unless the input ends
    // first (then all that are left, possibly none).
    std::span<const std::uint8_t> available(std::size_t min = 1);
    // Drops n bytes of what available() returned.
    void consume(std::size_t n) { pos_ += n; }
    // Copies up to n bytes to dest, straight from the stream for large
    // requests; returns the number copied (short only at the end of input).
    std::size_t read_into(std::uint8_t* dest, std::size_t n);
    // Skips up to n bytes; returns the number skipped.
    std::uint64_t skip(std::uint64_t n);
    // True when nothing is buffered and the stream has nothing more.
    bool at_end() { return available(1).empty(); }
    // The bytes left from here, counted up to enough at least: a seekable
    // input is measured; any other is read ahead into the buffer until enough
    // bytes wait there or it ends (never beyond half the memory the heap may
    // still grant, so fewer may be known than there are).
    std::uint64_t bytes_known(std::uint64_t enough);

private:
    std::istream& in_;
    std::size_t block_;
    RawBuffer<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool exhausted_ = false;
    bool filled_ = false;  // the last fill took all the buffer held
};

// Buffered output of data parts into a stream: one write per buffer, never
// one stream call per byte. The buffer starts at a page and doubles at every
// write up to the capacity, so a small output costs a small buffer. flush()
// before closing the stream.
class ByteSink {
public:
    static constexpr std::size_t default_capacity = std::size_t{1} << 20;
    static constexpr std::size_t first_buffer = std::size_t{1} << 12;

    explicit ByteSink(std::ostream& out, std::size_t capacity = default_capacity);
    ~ByteSink() { flush(); }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Room for n more bytes (n at most the capacity); write them, then commit.
    std::uint8_t* reserve(std::size_t n)
    {
        if (used_ + n > buffer_.size()) make_room(n);
        return buffer_.data() + used_;
    }
    void commit(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    // All the free room, at least min bytes (min at most the capacity); write
    // into its front, then commit.
    std::span<std::uint8_t> free_space(std::size_t min)
    {
        if (used_ + min > buffer_.size()) make_room(min);
        return {buffer_.data() + used_, buffer_.size() - used_};
    }
    void put_pair(std::uint8_t a, std::uint8_t b)
    {
        if (used_ + 2 > buffer_.size()) make_room(2);
        buffer_[used_] = a;
        buffer_[used_ + 1] = b;
        used_ += 2;
    }
    // Any number of bytes; large blocks go to the stream directly.
    void put(std::span<const std::uint8_t> bytes);
    // count bytes made in place, a buffer at a time: fill(block, first, n)
    // writes the bytes first to first + n - 1 of the output to block.
    template <class Fill>
    void put_generated(std::size_t count, Fill fill)
    {
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(capacity(), count - done);
            std::uint8_t* block = reserve(n);
            fill(block, done, n);
            commit(block + n);
            done += n;
        }
    }
    void flush();
    // The most bytes the buffer grows to.
    std::size_t capacity() const { return capacity_; }

private:
    // Writes what is buffered and grows the buffer to hold n bytes or more.
    void make_room(std::size_t n);

    std::ostream& out_;
    std::size_t capacity_;
    RawBuffer<std::uint8_t> buffer_;
    std::size_t used_ = 0;
};

