// The host's arithmetic, reproduced bit for bit: the pairwise summation behind
// np.sum / np.mean, np.round's halves-to-even rounding at a decimal place, and the
// builtin round() of a float.
#pragma once

#include <cmath>
#include <cstddef>

namespace tovalux {

// np.add.reduce over a contiguous run, for K runs of the same length at once:
// blocks of up to 128 items summed in eight interleaved lanes, larger runs split in
// halves rounded down to a multiple of 8, so the blocks depend on n alone and the K
// sums share them. `at(i, v)` puts item i of each run in v[0..K). Accumulates in T,
// as numpy does for float32 and float64 alike.
template <class T, int K, class At>
void pairwise_sums(std::size_t n, const At& at, std::size_t first, T res[K]) {
    T v[K];
    if (n < 8) {
        for (int s = 0; s < K; ++s) res[s] = T(0);
        for (std::size_t i = first; i < first + n; ++i) {
            at(i, v);
            for (int s = 0; s < K; ++s) res[s] += v[s];
        }
        return;
    }
    if (n <= 128) {
        T r[K][8];
        for (std::size_t j = 0; j < 8; ++j) {
            at(first + j, v);
            for (int s = 0; s < K; ++s) r[s][j] = v[s];
        }
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (std::size_t j = 0; j < 8; ++j) {
                at(first + i + j, v);
                for (int s = 0; s < K; ++s) r[s][j] += v[s];
            }
        for (int s = 0; s < K; ++s)
            res[s] = ((r[s][0] + r[s][1]) + (r[s][2] + r[s][3])) + ((r[s][4] + r[s][5]) + (r[s][6] + r[s][7]));
        for (; i < n; ++i) {
            at(first + i, v);
            for (int s = 0; s < K; ++s) res[s] += v[s];
        }
        return;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    T left[K], right[K];
    pairwise_sums<T, K>(n2, at, first, left);
    pairwise_sums<T, K>(n - n2, at, first + n2, right);
    for (int s = 0; s < K; ++s) res[s] = left[s] + right[s];
}

// The same of one run: item i is at(i).
template <class T, class Get>
T pairwise_sum(std::size_t n, Get&& at, std::size_t first = 0) {
    T res[1];
    pairwise_sums<T, 1>(
        n, [&at](std::size_t i, T* v) { v[0] = at(i); }, first, res);
    return res[0];
}

// np.sum of K runs of n items at once (`at` as for pairwise_sums): the reduction
// starts from the identity 0 and walks the items in numpy's buffer-sized chunks of
// 8192.
template <class T, int K, class At>
void np_sums(std::size_t n, const At& at, T sums[K]) {
    constexpr std::size_t kBufferSize = 8192;
    for (int s = 0; s < K; ++s) sums[s] = T(0);
    for (std::size_t start = 0; start < n; start += kBufferSize) {
        const std::size_t count = n - start < kBufferSize ? n - start : kBufferSize;
        T chunk[K];
        pairwise_sums<T, K>(count, at, start, chunk);
        for (int s = 0; s < K; ++s) sums[s] += chunk[s];
    }
}

// np.sum of one run, item i at(i): also of an array that numpy would first make
// (x * y, x ** 2), its items computed on the fly.
template <class T, class Get>
T np_sum_of(std::size_t n, Get&& at) {
    T res[1];
    np_sums<T, 1>(
        n, [&at](std::size_t i, T* v) { v[0] = at(i); }, res);
    return res[0];
}

// np.sum of a contiguous array.
template <class T>
T np_sum(const T* data, std::size_t n) {
    return np_sum_of<T>(n, [data](std::size_t i) { return data[i]; });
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
