#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace adauga {

// The bytes in transit: one slot for a copy on the calling thread, or a few, so that reading
// with dropping blanks and writing can go on at once. Each slot holds a block as read from the
// source and the bytes kept from it. One buffer serves both passes of a run.
class TransitBuffer {
 public:
  static constexpr std::size_t largest_block = 1024 * 1024;
  static constexpr std::size_t threaded_slot_count = 4;
  // Up to this size a file is copied on the calling thread, in blocks that stay in the
  // processor's cache: a thread for the reading, handing its blocks over to the writer, costs
  // more than the overlap gives back there. A larger file stays on the calling thread too while
  // the display runs beside the copy, where the reader would be a third thread.
  static constexpr std::uintmax_t one_thread_limit = 32 << 20;
  // Past one_thread_limit, blocks grow from this size with the file, up to largest_block: each
  // page of a fresh buffer costs a fault, which larger files pay back in fewer calls and
  // hand-overs, to the writer's thread or to a display that follows the append.
  static constexpr std::size_t smallest_threaded_block = 256 * 1024;
  static constexpr std::size_t cached_block = 128 * 1024;
  static constexpr std::size_t page = 4096;
  // Writes to a file end on multiples of this in the destination: the page cache takes whole,
  // aligned runs of pages (as large folios, where the file system has them) much faster than
  // pieces of pages.
  static constexpr std::size_t write_unit = 64 * 1024;

  // The memory is not filled: every byte of it is written before it is read. Where the system
  // has not that much memory to give, the buffer is empty().
  TransitBuffer(std::size_t block_size, std::size_t slot_count, std::size_t least_storage = 0);
  // The memory goes back for the next buffer to take: the passes of a run, one after another,
  // then touch the same pages, where each fresh buffer would have its pages faulted in anew.
  ~TransitBuffer();
  TransitBuffer(TransitBuffer&&) = default;
  TransitBuffer& operator=(TransitBuffer&&) = default;

  // What a copy of `source_size` bytes needs: one slot, just large enough for a small source and
  // of `cached` blocks up to one_thread_limit, on the calling thread; blocks of about a 256th of
  // a larger source, on two threads where the copy is `alone`, else on the calling one; the
  // largest, on two threads, for a source whose size is unknown.
  // Where memory is short, the blocks are smaller, down to one page, before it is given up.
  // The memory is taken at least `reserve` large where memory allows, so that the buffer of a
  // copy that comes next takes it over with the pages that this one faulted in.
  static TransitBuffer fitted(std::uintmax_t source_size, bool size_known, bool alone = true,
                              std::size_t reserve = 0, std::size_t cached = cached_block);
  // The memory that fitted() asks for such a copy, before memory runs short.
  static std::size_t storage_fitted(std::uintmax_t source_size, bool size_known, bool alone,
                                    std::size_t cached);

  bool empty() const { return storage_ == nullptr; }

  std::size_t block_size() const { return block_size_; }
  std::size_t slot_count() const { return slot_count_; }
  char* input(std::size_t slot) { return first_ + slot * slot_size(); }
  // Room for a block's kept bytes behind those carried over from the slot before, starting
  // anywhere in its first page.
  char* output(std::size_t slot) { return input(slot) + input_room(); }

 private:
  static std::size_t storage_for(std::size_t block_size, std::size_t slot_count);
  // A buffer of `shape`'s block size and slot count, with at least `least_storage` where memory
  // allows, and smaller blocks where it is short.
  static TransitBuffer shaped(std::pair<std::size_t, std::size_t> shape, std::size_t least_storage);
  std::size_t input_room() const;
  std::size_t slot_size() const;
  std::size_t block_size_;
  std::size_t slot_count_;
  std::size_t storage_size_ = 0;
  std::unique_ptr<char[]> storage_;
  char* first_ = nullptr;
};

}  // namespace adauga
