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

// The memory of the largest buffer let go, while no buffer holds it.
std::mutex spare_lock;
std::unique_ptr<char[]> spare;
std::size_t spare_size = 0;

// The spare where it is large enough; otherwise it is let go before new memory is asked for, so
// that the two are never held at once.
std::unique_ptr<char[]> storage_of(std::size_t size) {
  {
    const std::lock_guard<std::mutex> hold(spare_lock);
    if (spare && spare_size >= size) return std::move(spare);
    spare.reset();
  }
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

}  // namespace

TransitBuffer::TransitBuffer(std::size_t block_size, std::size_t slot_count,
                             std::size_t least_storage)
    : block_size_(block_size),
      slot_count_(slot_count),
      storage_size_(std::max(storage_for(block_size, slot_count), least_storage)),
      storage_(storage_of(storage_size_)),
      first_(storage_
                 ? storage_.get() + (page - reinterpret_cast<std::uintptr_t>(storage_.get()) % page)
                 : nullptr) {}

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
                                              bool alone) {
  constexpr std::size_t page = TransitBuffer::page;
  if (size_known && source_size < TransitBuffer::cached_block) {
    // A whole small file in one read, and one more that finds its end.
    const auto pages = (source_size + page) / page;
    return {static_cast<std::size_t>(pages * page), 1};
  }
  if (size_known && source_size <= TransitBuffer::one_thread_limit) {
    return {TransitBuffer::cached_block, 1};
  }
  std::size_t block = TransitBuffer::smallest_threaded_block;
  while (block < TransitBuffer::largest_block &&
         (!size_known || block * std::uintmax_t{256} < source_size)) {
    block *= 2;
  }
  return {block, size_known && !alone ? 1 : TransitBuffer::threaded_slot_count};
}

}  // namespace

TransitBuffer TransitBuffer::fitted(std::uintmax_t source_size, bool size_known, bool alone,
                                    std::uintmax_t then) {
  const auto [block, slots] = shape_for(source_size, size_known, alone);
  const auto [next_block, next_slots] = shape_for(then, true, true);
  TransitBuffer buffer(block, slots, then > 0 ? storage_for(next_block, next_slots) : 0);
  if (buffer.empty()) buffer = TransitBuffer(block, slots);
  while (buffer.empty() && buffer.block_size_ > page) {
    buffer = TransitBuffer(std::max(page, buffer.block_size_ / 2 / page * page), slots);
  }
  return buffer;
}

}  // namespace adauga
