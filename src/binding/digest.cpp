// The MD5 digest of bytes held in memory, as the R code's fingerprints of
// runs take it (RFC 1321): the same digest as tools::md5sum() of a file
// holding those bytes, without writing one. And the CRC-32 of a file, as a
// zip's directory gives it for each member, to check what is extracted.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "binding.h"

namespace {

constexpr std::array<std::uint32_t, 64> sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::array<int, 16> shifts = {7, 12, 17, 22, 5, 9, 14, 20,
                                        4, 11, 16, 23, 6, 10, 15, 21};

std::uint32_t rotate(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Mixes one block of 64 bytes into the state.
void md5_block(std::uint32_t state[4], const unsigned char* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<std::uint32_t>(block[4 * i]) |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    const int round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t next = b + rotate(a + f + sines[i] + m[g], shifts[4 * round + i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The CRC-32 of zip (and gzip, PNG): the reflected polynomial 0xEDB88320,
// with the register set to all ones before and inverted after. Eight tables
// let the loop take eight bytes a step ("slicing by eight"), which reads a
// file of gigabytes in about a second.
using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

crc_tables make_crc_tables() {
  crc_tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
  }
  return t;
}

// The register `c` (not inverted) after the `n` bytes at `p`.
std::uint32_t crc_update(const crc_tables& t, std::uint32_t c, const unsigned char* p,
                         std::size_t n) {
  while (n >= 8) {
    const std::uint32_t lo = c ^ (static_cast<std::uint32_t>(p[0]) |
                                  static_cast<std::uint32_t>(p[1]) << 8 |
                                  static_cast<std::uint32_t>(p[2]) << 16 |
                                  static_cast<std::uint32_t>(p[3]) << 24);
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
  return c;
}

}  // namespace

// tarnu_crc32_file: the CRC-32 of the bytes of the file `path`, as a number
// from 0 to 2^32 - 1; or, when the file cannot be read, the system's reason
// as a string.
SEXP tarnu_crc32_file(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
    Rf_error("`path` must be a single string");
  static const crc_tables tables = make_crc_tables();
  std::FILE* f = std::fopen(Rf_translateChar(STRING_ELT(path, 0)), "rb");
  if (f == nullptr) return Rf_mkString(std::strerror(errno));
  std::vector<unsigned char> buffer(1 << 20);
  std::uint32_t c = 0xffffffffu;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    c = crc_update(tables, c, buffer.data(), got);
  }
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) return Rf_mkString(std::strerror(error));
  return Rf_ScalarReal(static_cast<double>(c ^ 0xffffffffu));
}

// tarnu_md5: the MD5 digest of the raw vector x, as 32 lower-case
// hexadecimal digits.
SEXP tarnu_md5(SEXP x) {
  if (TYPEOF(x) != RAWSXP) Rf_error("an MD5 digest requires a raw vector");
  const unsigned char* data = XLENGTH(x) > 0 ? RAW(x) : nullptr;
  const std::uint64_t n = static_cast<std::uint64_t>(XLENGTH(x));
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t whole = n - n % 64;
  for (std::uint64_t i = 0; i < whole; i += 64) md5_block(state, data + i);
  // the last bytes, a 1 bit, zeros and the length in bits: one or two blocks
  unsigned char tail[128] = {0};
  const std::size_t rest = static_cast<std::size_t>(n - whole);
  if (rest > 0) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = n * 8;
  for (int k = 0; k < 8; ++k) {
    tail[tail_size - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
  }
  for (std::size_t i = 0; i < tail_size; i += 64) md5_block(state, tail + i);
  char hex[33];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x",
                  static_cast<unsigned>((state[i / 4] >> (8 * (i % 4))) & 0xff));
  }
  return Rf_mkString(hex);
}
