#include "quicktime/render/V210Pack.h"

#include <algorithm>
#include <cstring>

// AVX2 on the machines that have it. Not in the Windows modules: their compiler cannot keep
// 32-byte spills aligned on the stack.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QT_V210_AVX2 1
#include <immintrin.h>
#endif

namespace qt::render {
namespace {

inline uint32_t Held(uint32_t v)
{
    return std::min(std::max(v, 4u), 1019u);
}

inline uint32_t Word(uint32_t a, uint32_t b, uint32_t c)
{
    return Held(a) | Held(b) << 10 | Held(c) << 20;
}

// One row. The whole groups of six pixels are one loop of word stores without branches, which
// the compiler vectorizes (gathering each word's samples by shuffles).
__attribute__((always_inline)) inline void PackRow(const uint16_t* y, const uint16_t* u, const uint16_t* v,
                                                   int width, size_t rowBytes, uint8_t* start, int done = 0)
{
    const int groups = width / 6;
    for (int g = done; g < groups; ++g) {
        const uint16_t* gy = y + 6 * g;
        const uint16_t* gu = u + 3 * g;
        const uint16_t* gv = v + 3 * g;
        const uint32_t words[4] = {Word(gu[0], gy[0], gv[0]), Word(gy[1], gu[1], gy[2]),
                                   Word(gv[1], gy[3], gu[2]), Word(gy[4], gv[2], gy[5])};
        std::memcpy(start + 16 * size_t(g), words, 16);
    }
    uint8_t* d = start + 16 * size_t(groups);
    y += 6 * groups;
    u += 3 * groups;
    v += 3 * groups;
    const int left = width - 6 * groups;
    if (left >= 2) {
        uint32_t words[3] = {Word(u[0], y[0], v[0]), Held(y[1]), 0};
        size_t count = 2;
        if (left >= 4) {
            words[1] = Word(y[1], u[1], y[2]);
            words[2] = Held(v[1]) | Held(y[3]) << 10;
            count = 3;
        }
        std::memcpy(d, words, 4 * count);
        d += 4 * count;
    }
    std::memset(d, 0, rowBytes - size_t(d - start));
}

__attribute__((always_inline)) inline void PackRows(const uint8_t* const planes[3], const size_t lineSizes[3],
                                                    const WorldLayout& layout, uint8_t* pixels, int firstRow,
                                                    int endRow)
{
    const size_t rowBytes = size_t(WorldMinRowBytes(layout.pixelFormat, layout.width));
    for (int row = firstRow; row < endRow; ++row)
        PackRow(reinterpret_cast<const uint16_t*>(planes[0] + size_t(row) * lineSizes[0]),
                reinterpret_cast<const uint16_t*>(planes[1] + size_t(row) * lineSizes[1]),
                reinterpret_cast<const uint16_t*>(planes[2] + size_t(row) * lineSizes[2]), layout.width, rowBytes,
                pixels + ptrdiff_t(row) * layout.rowBytes);
}

using PackFunction = void (*)(const uint8_t* const[3], const size_t[3], const WorldLayout&, uint8_t*, int, int);

void PackPortable(const uint8_t* const planes[3], const size_t lineSizes[3], const WorldLayout& layout,
                  uint8_t* pixels, int firstRow, int endRow)
{
    PackRows(planes, lineSizes, layout, pixels, firstRow, endRow);
}

#if defined(QT_V210_AVX2)
// Two groups of six pixels at a time, one in each 128-bit half: the clamped samples are
// shuffled into two vectors, one holding each word's first and second samples as the two
// 16-bit halves of its lane (multiplied and added into sample + second << 10 by pmaddwd), the
// other its third sample, shifted to bit 20. Every load stays inside the row's samples; the
// groups the vector loop leaves are packed by the plain loop. The bytes are the plain loop's.
__attribute__((target("avx2"))) int PackGroupsAvx2(const uint16_t* y, const uint16_t* u, const uint16_t* v,
                                                   int width, uint8_t* start)
{
    constexpr char Z = char(0x80);  // pshufb: a zero byte
    // Lane j of a half is word j: first samples U0 Y1 V1 Y4, second Y0 U1 Y3 V2, third V0 Y2 U2 Y5.
    // y holds Y0..Y7; uv holds U0..U3 then V0..V3.
    const __m256i firstSecondY = _mm256_setr_epi8(Z, Z, 0, 1, 2, 3, Z, Z, Z, Z, 6, 7, 8, 9, Z, Z,
                                                  Z, Z, 0, 1, 2, 3, Z, Z, Z, Z, 6, 7, 8, 9, Z, Z);
    const __m256i firstSecondUv = _mm256_setr_epi8(0, 1, Z, Z, Z, Z, 2, 3, 10, 11, Z, Z, Z, Z, 12, 13,
                                                   0, 1, Z, Z, Z, Z, 2, 3, 10, 11, Z, Z, Z, Z, 12, 13);
    const __m256i thirdY = _mm256_setr_epi8(Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z, 10, 11, Z, Z,
                                            Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z, 10, 11, Z, Z);
    const __m256i thirdUv = _mm256_setr_epi8(8, 9, Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z,
                                             8, 9, Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z);
    const __m256i weights = _mm256_set1_epi32(1 | 1024 << 16);
    const __m256i low = _mm256_set1_epi16(4), high = _mm256_set1_epi16(1019);
    const auto chroma = [](const uint16_t* cu, const uint16_t* cv) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cu)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cv)));
    };
    int g = 0;
    // The second group's loads reach luma sample 6g + 13 and chroma sample 3g + 6.
    for (; 6 * g + 14 <= width; g += 2) {
        const uint16_t* gy = y + 6 * g;
        const uint16_t* gu = u + 3 * g;
        const uint16_t* gv = v + 3 * g;
        __m256i luma = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gy))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + 6)), 1);
        __m256i uv = _mm256_inserti128_si256(_mm256_castsi128_si256(chroma(gu, gv)), chroma(gu + 3, gv + 3), 1);
        luma = _mm256_min_epu16(_mm256_max_epu16(luma, low), high);
        uv = _mm256_min_epu16(_mm256_max_epu16(uv, low), high);
        const __m256i firstSecond =
            _mm256_or_si256(_mm256_shuffle_epi8(luma, firstSecondY), _mm256_shuffle_epi8(uv, firstSecondUv));
        const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(luma, thirdY), _mm256_shuffle_epi8(uv, thirdUv));
        const __m256i words =
            _mm256_or_si256(_mm256_madd_epi16(firstSecond, weights), _mm256_slli_epi32(third, 20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(start + 16 * size_t(g)), words);
    }
    return g;
}

__attribute__((target("avx2"))) void PackAvx2(const uint8_t* const planes[3], const size_t lineSizes[3],
                                              const WorldLayout& layout, uint8_t* pixels, int firstRow, int endRow)
{
    const size_t rowBytes = size_t(WorldMinRowBytes(layout.pixelFormat, layout.width));
    for (int row = firstRow; row < endRow; ++row) {
        const auto* y = reinterpret_cast<const uint16_t*>(planes[0] + size_t(row) * lineSizes[0]);
        const auto* u = reinterpret_cast<const uint16_t*>(planes[1] + size_t(row) * lineSizes[1]);
        const auto* v = reinterpret_cast<const uint16_t*>(planes[2] + size_t(row) * lineSizes[2]);
        uint8_t* start = pixels + ptrdiff_t(row) * layout.rowBytes;
        PackRow(y, u, v, layout.width, rowBytes, start, PackGroupsAvx2(y, u, v, layout.width, start));
    }
}
#endif

PackFunction ChoosePack()
{
#if defined(QT_V210_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return PackAvx2;
#endif
    return PackPortable;
}

} // namespace

void PackV210Rows(const uint8_t* const planes[3], const size_t lineSizes[3], const WorldLayout& layout,
                  uint8_t* pixels, int firstRow, int endRow)
{
    static const PackFunction pack = ChoosePack();
    pack(planes, lineSizes, layout, pixels, firstRow, endRow);
}

} // namespace qt::render
