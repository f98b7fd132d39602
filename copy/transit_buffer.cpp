#include "copy/transit_buffer.hpp"

#include <algorithm>
#include <mutex>
#include <new>

#include "copy/drop_blanks.hpp"

namespace adauga {

namespace {

// Each slot starts on a page, and so does its output: reads land on pages of their own, as they
// come from the page cache, and kept bytes can start where they land in a page.
std::size_t input_room_of(std::size_t block_size) {
  constexpr std::size_t page = TransitBuffer::page;
  return (block_size + page - 1) / page * page;
}

std::size_t slot_size_of(std::size_t block_size) {
  constexpr std::size_t page = TransitBuffer::page;
  const std::size_t output_room = block_size + page + TransitBuffer::write_unit + kernel_slack;
  return input_room_of(block_size) + (output_room + page - 1) / page * page;
}

}  // namespace

std::size_t TransitBuffer::input_room() const {
  return input_room_of(block_size_);
}

std::size_t TransitBuffer::slot_size() const {
  return slot_size_of(block_size_);
}

std::size_t TransitBuffer::storage_for(std::size_t block_size, std::size_t slot_count) {
  return slot_count * slot_size_of(block_size) + page;
}

namespace {

// The memory of the largest buffer let go, while no buffer holds it. It is never given back: at
// the end of the run the system takes it with the rest of the process, where a buffer of its own
// mapping would first cost a call to unmap it.
std::mutex spare_lock;
std::unique_ptr<char[]>& spare = *new std::unique_ptr<char[]>;
std::size_t spare_size = 0;

// Memory as a buffer holds it: the spare may be larger than what it was taken for.
struct Memory {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// The spare where it is large enough; otherwise it is let go before new memory is asked for, so
// that the two are never held at once.
Memory storage_of(std::size_t size) {
  {
    const std::lock_guard<std::mutex> hold(spare_lock);
    if (spare && spare_size >= size) return {std::move(spare), spare_size};
    spare.reset();
  }
  return {std::unique_ptr<char[]>(new (std::nothrow) char[size]), size};
}

}  // namespace

TransitBuffer::TransitBuffer(std::size_t block_size, std::size_t slot_count,
                             std::size_t least_storage)
    : block_size_(block_size), slot_count_(slot_count) {
  Memory memory = storage_of(std::max(storage_for(block_size, slot_count), least_storage));
  if (!memory.bytes) return;
  storage_ = std::move(memory.bytes);
  storage_size_ = memory.size;
  first_ = storage_.get() + (page - reinterpret_cast<std::uintptr_t>(storage_.get()) % page);
}

TransitBuffer::~TransitBuffer() {
  if (!storage_) return;
  const std::lock_guard<std::mutex> hold(spare_lock);
  if (spare && spare_size >= storage_size_) return;
  spare = std::move(storage_);
  spare_size = storage_size_;
}

namespace {

// The block size and slot count for a copy of `source_size` bytes, before memory is asked for.
std::pair<std::size_t, std::size_t> shape_for(std::uintmax_t source_size, bool size_known,
                                              bool alone, std::size_t cached) {
  constexpr std::size_t page = TransitBuffer::page;
  if (size_known && source_size < cached) {
    // A whole small file in one read, and one more that finds its end.
    const auto pages = (source_size + page) / page;
    return {static_cast<std::size_t>(pages * page), 1};
  }
  if (size_known && source_size <= TransitBuffer::one_thread_limit) return {cached, 1};
  std::size_t block = TransitBuffer::smallest_threaded_block;
  while (block < TransitBuffer::largest_block &&
         (!size_known || block * std::uintmax_t{256} < source_size)) {
    block *= 2;
  }
  return {block, size_known && !alone ? 1 : TransitBuffer::threaded_slot_count};
}

}  // namespace

TransitBuffer TransitBuffer::shaped(std::pair<std::size_t, std::size_t> shape,
                                    std::size_t least_storage) {
  const auto [block, slots] = shape;
  TransitBuffer buffer(block, slots, least_storage);
  if (buffer.empty() && least_storage > 0) buffer = TransitBuffer(block, slots);
  while (buffer.empty() && buffer.block_size_ > page) {
    buffer = TransitBuffer(std::max(page, buffer.block_size_ / 2 / page * page), slots);
  }
  return buffer;
}

TransitBuffer TransitBuffer::fitted(std::uintmax_t source_size, bool size_known, bool alone,
                                    std::size_t reserve, std::size_t cached) {
  return shaped(shape_for(source_size, size_known, alone, cached), reserve);
}

std::size_t TransitBuffer::storage_fitted(std::uintmax_t source_size, bool size_known, bool alone,
                                          std::size_t cached) {
  const auto [block, slots] = shape_for(source_size, size_known, alone, cached);
  return storage_for(block, slots);
}

}  // namespace adauga
