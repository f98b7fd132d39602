/* The floor of a run: the system work that no way of appending and showing can leave out, with
 * no filtering at all. It moves exactly the bytes that adauga moves for the same files, and in
 * the same shape: the prompts to standard output; B read to its end and KEPT_B bytes of it written
 * to the end of A; A's old part (OLD bytes) read and KEPT_OLD bytes of it written to standard
 * output; then the KEPT_B bytes that landed in A read back and written to standard output. Writes
 * end on 64 KiB boundaries of the file they go to, from page-aligned buffers.
 *
 *   floor sequential|overlapped|together|handed A B KEPT_B KEPT_OLD > OUT
 *
 * "sequential" does it all on one thread, in that order. "overlapped" writes into A on one
 * thread while another shows the old part and then follows what lands in A, waiting only when it
 * finds nothing new. "together" shows the old part, then writes each block of B to A and to
 * standard output from the same buffer, on one thread, reading nothing back. "handed" is
 * "overlapped" with each block that lands in A handed to the follower from memory, through a
 * bounded ring: the follower reads back from A only what the ring could not hold, and the append
 * never waits for it. Standard output that is a pipe is widened to 1 MiB first, as adauga widens
 * it. Exit status 0 when every byte moved, else 1 with a line on standard error.
 *
 * Built with FILTERING, it is the floor that filters (filtering_floor): each block it reads goes
 * through the program's own blank-dropping kernel (bench/floor_filter.cpp) on its way out, so that
 * what it writes is what adauga keeps, with the same system calls. KEPT_B and KEPT_OLD then only
 * tell the follower how much will land. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { block = 128 << 10, unit = 64 << 10, page = 4096, slots = 8 };

#ifdef FILTERING
/* The program's kernel: the bytes of `in` but its blanks, at `out`; how many. */
size_t floor_drop_blanks(const char* in, size_t size, char* out);
#endif

static void fail(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* Room for one block of a pass over `size` bytes, and the part of a write unit that waits for
 * the next; no larger than the pass needs, so that a small run touches no more pages than it must. */
static size_t needed(uint64_t size) {
  return size < block ? ((size_t)size + page - 1) / page * page : block;
}

static char* buffer(uint64_t size) {
  const size_t need = needed(size);
  void* memory = NULL;
  if (posix_memalign(&memory, page, need + unit) != 0) fail("memory");
  return memory;
}

/* Writes all of `size` bytes to `fd`, whose next write lands at `*at`, in pieces that end on
 * 64 KiB boundaries of the file; what is past the last boundary is left for the next call unless
 * `last`. Returns how many bytes were written. */
static size_t write_cut(int fd, const char* data, size_t size, uint64_t* at, int last) {
  size_t cut = size;
  if (!last) {
    const size_t over = (size_t)((*at + size) % unit);
    cut = over < size ? size - over : 0;
  }
  for (size_t done = 0; done < cut;) {
    const ssize_t put = write(fd, data + done, cut - done);
    if (put < 0) fail("write");
    done += (size_t)put;
  }
  *at += cut;
  return cut;
}

/* Reads `size` bytes at `offset` through pread, to the end of `fd` where it is shorter. */
static size_t read_at(int fd, char* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, data + done, size - done, (off_t)(offset + done));
    if (got < 0) fail("read");
    if (got == 0) break;
    done += (size_t)got;
  }
  return done;
}

/* A block that landed in A, `at` bytes past the old part, as the follower takes it from memory. */
struct handed {
  uint64_t at;
  size_t size;
  char* data;
};

struct run {
  int a, b, out;
  int handing;                 /* the append hands its blocks to the follower */
  struct handed ring[slots];   /* written by the append, then read by the follower */
  _Atomic uint64_t put, taken; /* how many blocks went into the ring, and came out of it */
  uint64_t old, kept_b, kept_old, b_size;
  uint64_t out_at;
  size_t cap; /* what the display reads at a time: its buffer, less a write unit */
  _Atomic uint64_t landed; /* bytes of this run in A so far */
  _Atomic int waiting;
  pthread_mutex_t lock;
  pthread_cond_t moved;
};

/* Hands a copy of the block that landed at `at` to the follower, where the ring has room. */
static void hand(struct run* r, const char* data, size_t size, uint64_t at) {
  const uint64_t put = atomic_load(&r->put);
  if (put - atomic_load(&r->taken) == slots) return;
  struct handed* slot = &r->ring[put % slots];
  memcpy(slot->data, data, size);
  slot->at = at;
  slot->size = size;
  atomic_store(&r->put, put + 1);
}

/* B's blocks, KEPT_B bytes of them in all, to the end of A, and to standard output too where
 * `shown`. */
static void append(struct run* r, int shown) {
  char* data = buffer(r->b_size);
  uint64_t read_so_far = 0, kept = 0, a_at = r->old;
  size_t pending = 0;
#ifdef FILTERING
  char* raw = buffer(r->b_size);
#endif
  for (;;) {
#ifdef FILTERING
    const ssize_t got = read(r->b, raw, r->b_size < block ? r->b_size + 1 : block);
    if (got < 0) fail("read B");
    const size_t now = pending + floor_drop_blanks(raw, (size_t)got, data + pending);
    (void)kept, (void)read_so_far;
#else
    const ssize_t got = read(r->b, data + pending, r->b_size < block ? r->b_size + 1 : block);
    if (got < 0) fail("read B");
    read_so_far += (uint64_t)got;
    const uint64_t target = r->b_size ? read_so_far * r->kept_b / r->b_size : 0;
    const size_t now = pending + (size_t)(target - kept);
    kept = target;
#endif
    const int last = got == 0;
    const size_t put = write_cut(r->a, data, now, &a_at, last);
    if (shown) write_cut(r->out, data, put, &r->out_at, 1);
    if (r->handing && put > 0) hand(r, data, put, a_at - put - r->old);
    pending = now - put;
    memmove(data, data + put, pending);
    atomic_store(&r->landed, a_at - r->old);
    if (atomic_load(&r->waiting)) {
      pthread_mutex_lock(&r->lock);
      pthread_cond_signal(&r->moved);
      pthread_mutex_unlock(&r->lock);
    }
    if (last) break;
  }
#ifdef FILTERING
  free(raw);
#endif
  free(data);
}

/* `size` bytes of A from `from`, KEPT of them written to standard output. */
static void show(struct run* r, char* data, uint64_t from, uint64_t size, uint64_t kept) {
  uint64_t done = 0, shown = 0;
  size_t pending = 0;
#ifdef FILTERING
  char* raw = buffer(size);
#endif
  while (done < size) {
    const size_t want = size - done < r->cap ? (size_t)(size - done) : r->cap;
#ifdef FILTERING
    const size_t got = read_at(r->a, raw, want, from + done);
    if (got == 0) break;
    done += got;
    const size_t now = pending + floor_drop_blanks(raw, got, data + pending);
    (void)kept, (void)shown;
#else
    const size_t got = read_at(r->a, data + pending, want, from + done);
    if (got == 0) break;
    done += got;
    const uint64_t target = done * kept / size;
    const size_t now = pending + (size_t)(target - shown);
    shown = target;
#endif
    const size_t put = write_cut(r->out, data, now, &r->out_at, done == size);
    pending = now - put;
    memmove(data, data + put, pending);
  }
#ifdef FILTERING
  free(raw);
#endif
}

/* The old part, then each stretch of A that the append has landed, as it lands. */
static void* follow(void* arg) {
  struct run* r = arg;
  char* data = buffer(r->old > r->kept_b ? r->old : r->kept_b);
  show(r, data, 0, r->old, r->kept_old);
  uint64_t shown = 0;
  while (shown < r->kept_b) {
    uint64_t landed = atomic_load(&r->landed);
    if (landed == shown) {
      pthread_mutex_lock(&r->lock);
      atomic_store(&r->waiting, 1);
      while ((landed = atomic_load(&r->landed)) == shown) pthread_cond_wait(&r->moved, &r->lock);
      atomic_store(&r->waiting, 0);
      pthread_mutex_unlock(&r->lock);
    }
    show(r, data, r->old + shown, landed - shown, landed - shown);
    shown = landed;
  }
  free(data);
  return NULL;
}

/* The old part, then each block that the append hands over, as it comes; what the ring could not
 * hold is read back from A. */
static void* take(void* arg) {
  struct run* r = arg;
  char* data = buffer(r->old > r->kept_b ? r->old : r->kept_b);
  show(r, data, 0, r->old, r->kept_old);
  uint64_t shown = 0;
  while (shown < r->kept_b) {
    const uint64_t taken = atomic_load(&r->taken);
    if (taken < atomic_load(&r->put)) {
      const struct handed* slot = &r->ring[taken % slots];
      if (slot->at > shown) {  /* blocks that found the ring full */
        show(r, data, r->old + shown, slot->at - shown, slot->at - shown);
        shown = slot->at;
      }
      if (slot->at == shown) {
        write_cut(r->out, slot->data, slot->size, &r->out_at, 1);
        shown += slot->size;
      }
      atomic_store(&r->taken, taken + 1);
      continue;
    }
    uint64_t landed = atomic_load(&r->landed);
    if (landed == shown) {
      pthread_mutex_lock(&r->lock);
      atomic_store(&r->waiting, 1);
      while ((landed = atomic_load(&r->landed)) == shown &&
             atomic_load(&r->taken) == atomic_load(&r->put)) {
        pthread_cond_wait(&r->moved, &r->lock);
      }
      atomic_store(&r->waiting, 0);
      pthread_mutex_unlock(&r->lock);
      continue;
    }
    /* Landed, but not yet handed over, or never to be: the ring was full. */
    if (atomic_load(&r->taken) == atomic_load(&r->put)) {
      show(r, data, r->old + shown, landed - shown, landed - shown);
      shown = landed;
    }
  }
  free(data);
  return NULL;
}

/* Standard output that is a pipe, 1 MiB wide where it is narrower, as adauga makes it. */
static void widen_pipe(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < (1 << 20)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: floor sequential|overlapped|together|handed A B KEPT_B KEPT_OLD > OUT\n");
    return 2;
  }
  static const char prompts[] = "Nume fisier 1: Nume fisier 2: ";
  struct run r = {.out = 1, .lock = PTHREAD_MUTEX_INITIALIZER, .moved = PTHREAD_COND_INITIALIZER};
  r.kept_b = strtoull(argv[4], NULL, 10);
  r.kept_old = strtoull(argv[5], NULL, 10);
  if (write(1, prompts, sizeof prompts - 1) != sizeof prompts - 1) fail("write");
  r.a = open(argv[2], O_RDWR | O_APPEND | O_CREAT, 0666);
  if (r.a < 0) fail(argv[2]);
  r.b = open(argv[3], O_RDONLY);
  if (r.b < 0) fail(argv[3]);
  struct stat st;
  if (fstat(r.a, &st) != 0) fail(argv[2]);
  r.old = (uint64_t)st.st_size;
  if (fstat(r.b, &st) != 0) fail(argv[3]);
  r.b_size = (uint64_t)st.st_size;
  const off_t out_at = lseek(1, 0, SEEK_CUR);
  r.out_at = out_at < 0 ? 0 : (uint64_t)out_at;
  r.cap = needed(r.old > r.kept_b ? r.old : r.kept_b);
  widen_pipe(1);

  if (strcmp(argv[1], "sequential") == 0) {
    append(&r, 0);
    char* data = buffer(r.old > r.kept_b ? r.old : r.kept_b);
    show(&r, data, 0, r.old, r.kept_old);
    show(&r, data, r.old, r.kept_b, r.kept_b);
    free(data);
  } else if (strcmp(argv[1], "overlapped") == 0) {
    pthread_t follower;
    if (pthread_create(&follower, NULL, follow, &r) != 0) fail("thread");
    append(&r, 0);
    pthread_join(follower, NULL);
  } else if (strcmp(argv[1], "handed") == 0) {
    r.handing = 1;
    for (int i = 0; i < slots; ++i) r.ring[i].data = buffer(r.b_size);
    pthread_t follower;
    if (pthread_create(&follower, NULL, take, &r) != 0) fail("thread");
    append(&r, 0);
    pthread_join(follower, NULL);
    for (int i = 0; i < slots; ++i) free(r.ring[i].data);
  } else if (strcmp(argv[1], "together") == 0) {
    char* data = buffer(r.old);
    show(&r, data, 0, r.old, r.kept_old);
    free(data);
    append(&r, 1);
  } else {
    fprintf(stderr, "floor: sequential, overlapped, together or handed, not %s\n", argv[1]);
    return 2;
  }
  return close(r.a) == 0 ? 0 : 1;
}
