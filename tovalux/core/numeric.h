// The host's arithmetic, reproduced bit for bit: the pairwise summation behind
// np.sum / np.mean, np.round's halves-to-even rounding at a decimal place, and the
// builtin round() of a float.
#pragma once

#include <cmath>
#include <cstddef>

namespace tovalux {

// np.add.reduce over a contiguous run: blocks of up to 128 items summed in eight
// interleaved lanes, larger runs split in halves rounded down to a multiple of 8.
// Accumulates in T, as numpy does for float32 and float64 alike.
template <class T, class Get>
T pairwise_sum(std::size_t n, Get&& at, std::size_t first = 0) {
    if (n < 8) {
        T res = T(0);
        for (std::size_t i = 0; i < n; ++i) res += at(first + i);
        return res;
    }
    if (n <= 128) {
        T r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = at(first + j);
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += at(first + i + j);
        T res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += at(first + i);
        return res;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum<T>(n2, at, first) + pairwise_sum<T>(n - n2, at, first + n2);
}

// np.sum of a contiguous array: the reduction starts from the identity 0 and
// walks the array in numpy's buffer-sized chunks of 8192 items.
template <class T>
T np_sum(const T* data, std::size_t n) {
    constexpr std::size_t kBufferSize = 8192;
    T res = T(0);
    for (std::size_t start = 0; start < n; start += kBufferSize) {
        std::size_t count = n - start < kBufferSize ? n - start : kBufferSize;
        res += pairwise_sum<T>(
            count, [data](std::size_t i) { return data[i]; }, start);
    }
    return res;
}

// np.mean of a contiguous array; nan for an empty one (numpy also warns).
template <class T>
T np_mean(const T* data, std::size_t n) {
    return np_sum(data, n) / static_cast<T>(n);
}

// np.round(x, decimals): scale by 10**decimals, round halves to even, scale back.
template <class T>
T np_round(T x, int decimals = 0) {
    if (decimals == 0) return std::nearbyint(x);
    double f = 1.0;
    for (int i = decimals < 0 ? -decimals : decimals; i > 0; --i) f *= 10.0;
    const T scale = static_cast<T>(f);
    if (decimals > 0) return static_cast<T>(std::nearbyint(x * scale)) / scale;
    return static_cast<T>(std::nearbyint(x / scale)) * scale;
}

// The builtin round(x, ndigits) of a float, ndigits >= 0: the double nearest to
// the decimal with `ndigits` places that is nearest to the exact binary value of x,
// exact ties to even (round(2.675, 2) is 2.67, since 2.675 is stored below the
// tie). Unlike np_round it never scales x, so no product's rounding enters it.
double python_round(double x, int ndigits);

}  // namespace tovalux
