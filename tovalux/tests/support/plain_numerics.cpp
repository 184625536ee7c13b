/*
 * Stands in for the host's numerics with plain loops: matrix products as sums in index order, a
 * singular value decomposition built from the Jacobi eigenvectors of HᵀH, a two-column
 * least-squares line by its normal equations, the scalar functions from the C library, and pair
 * draws from the one MT19937 that PlainNumerics owns. Warnings handed in are gathered in public
 * fields for a test to read. svd needs jacobi_eigen, cross and normalised from the anonymous
 * namespace. Every PairDraws from pair_draws reads generator_ by reference, so the PlainNumerics
 * must outlive it.
 */
#include "support/plain_numerics.h"

#include "core/legacy_pair_choice.h"
#include "core/levelling.h"

#include <algorithm>
#include <cmath>

namespace tovalux {

namespace {

// Passes LegacyPairChoice a source of 32-bit words taken from the shared generator, so the draws
// of several MtPairs interleave in one stream.
class MtPairs : public PairDraws {
public:
    explicit MtPairs(std::mt19937& generator) : generator_(generator) {}
    std::array<std::size_t, 2> draw(std::size_t n) override {
        return choice_.draw(n, [this] { return static_cast<std::uint32_t>(generator_()); });
    }

private:
    std::mt19937& generator_;
    LegacyPairChoice choice_;
};

// Eigen-decomposition of a symmetric 3 x 3 matrix by cyclic Jacobi rotations:
// the eigenvalues and the eigenvectors as the columns of `v`.
void jacobi_eigen(Mat3 a, Vec3& values, Mat3& v) {
    // v starts as the identity so that it gathers the product of every rotation applied to a.
    v = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // At most 64 sweeps. The loop stops early only when all three off-diagonal entries are exactly
    // zero; otherwise the diagonal left after the last sweep is used.
    for (int sweep = 0; sweep < 64; ++sweep) {
        // The two-sided rotations keep a symmetric, so the upper triangle is enough.
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off == 0) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0) continue;
                // theta and t choose the rotation that zeroes a[p][q]. t is the smaller root of
                // t²+2θt−1=0, so |t| ≤ 1. For example, equal diagonal entries give theta 0, t 1
                // and c = s = 1/√2.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // a·J: columns p and q are rotated.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // Jᵀ·(a·J): rows p and q are rotated.
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // The same rotation is gathered into v, whose columns end up as the eigenvectors.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    // Unsorted; svd orders them.
    values = {a[0][0], a[1][1], a[2][2]};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 normalised(const Vec3& a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / n, a[1] / n, a[2] / n};
}

}  // namespace

// Each call returns a fresh MtPairs, but all of them draw from generator_.
std::unique_ptr<PairDraws> PlainNumerics::pair_draws() { return std::make_unique<MtPairs>(generator_); }

double PlainNumerics::dot(const Vec3& a, const Vec3& b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += a[i] * b[i];
    return sum;
}

// The product AᵀB of two N×3 point lists: h[i][j] = Σ a[k]ᵢ·b[k]ⱼ, summed over the indices both
// lists have.
Mat3 PlainNumerics::dot_at_b(const PointList& a, const PointList& b) {
    Mat3 h{};
    auto at = [](const Point& p, int j) { return j == 0 ? p.x : j == 1 ? p.y : p.z; };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) sum += at(a[k], i) * at(b[k], j);
            h[i][j] = sum;
        }
    return h;
}

// The right singular vectors are the eigenvectors of HᵀH, and each σ is the square root of its
// eigenvalue. Each left vector is H·v/σ, and U is then filled out to a right-handed orthonormal
// basis.
Svd PlainNumerics::svd(const Mat3& h) {
    Mat3 hth{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) hth[i][j] += h[k][i] * h[k][j];
    Vec3 values;
    Mat3 v;
    jacobi_eigen(hth, values, v);
    int order[3] = {0, 1, 2};
    // Descending order, so order[0] holds the largest eigenvalue.
    std::sort(order, order + 3, [&](int a, int b) { return values[a] > values[b]; });
    Vec3 vcol[3], ucol[3];
    for (int i = 0; i < 3; ++i) vcol[i] = {v[0][order[i]], v[1][order[i]], v[2][order[i]]};
    // Negative eigenvalues left by rounding are clamped to 0 before the root is taken.
    const double largest = std::sqrt(std::max(values[order[0]], 0.0));
    int rank = 0;
    for (int i = 0; i < 3; ++i) {
        const double sigma = std::sqrt(std::max(values[order[i]], 0.0));
        // The first σ at or below 1e-12 times the largest ends the loop, and so do all σ after it.
        // With largest 1 and σ 1e-13, the rank stops at that column.
        if (!(sigma > 1e-12 * largest) || sigma == 0) break;
        Vec3 hv{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) hv[r] += h[r][k] * vcol[i][k];
        ucol[i] = {hv[0] / sigma, hv[1] / sigma, hv[2] / sigma};
        ++rank;
    }
    // If H is zero, U starts from the x axis.
    if (rank == 0) ucol[0] = {1, 0, 0};
    if (rank <= 1) {
        // The helper axis is kept away from ucol[0] (x unless ucol[0] lies mostly along x), so the
        // cross product is far from zero before it is normalised.
        const Vec3 helper = std::fabs(ucol[0][0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        ucol[1] = normalised(cross(ucol[0], helper));
    }
    // Two orthonormal columns make their cross product a unit vector as well.
    if (rank <= 2) ucol[2] = cross(ucol[0], ucol[1]);
    Svd out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The columns of u are ucol, and the rows of vt are vcol.
            out.u[r][c] = ucol[c][r];
            out.vt[c][r] = vcol[c][r];
        }
    return out;
}

void PlainNumerics::dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) {
    reference_dot_2x2(xs, zs, m);
}

// Computes AᵀBᵀ: out[i][j] = Σ a[k][i]·b[j][k].
Mat3 PlainNumerics::dot_at_bt(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += a[k][i] * b[j][k];
            out[i][j] = sum;
        }
    return out;
}

Vec3 PlainNumerics::dot(const Mat3& a, const Vec3& v) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += a[i][k] * v[k];
        out[i] = sum;
    }
    return out;
}

// Each row is taken as a column vector and multiplied by t.
std::vector<Vec4> PlainNumerics::dot_rows(const Mat4& t, const std::vector<Vec4>& rows) {
    std::vector<Vec4> out(rows.size());
    for (std::size_t n = 0; n < rows.size(); ++n)
        for (int i = 0; i < 4; ++i) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += t[i][k] * rows[n][k];
            out[n][i] = sum;
        }
    return out;
}

void PlainNumerics::apply(Function function, std::vector<double>& values) {
    for (double& v : values) v = apply(function, v);
}

// A Function value outside these cases returns v unchanged.
double PlainNumerics::apply(Function function, double v) {
    switch (function) {
        case Function::arctan: return std::atan(v);
        case Function::arccos: return std::acos(v);
        case Function::sin: return std::sin(v);
        case Function::cos: return std::cos(v);
        case Function::tan: return std::tan(v);
        case Function::exp: return std::exp(v);
        case Function::log: return std::log(v);
    }
    return v;
}

double PlainNumerics::power(double v, int exponent) { return std::pow(v, static_cast<double>(exponent)); }

double PlainNumerics::power(float v, int exponent) {
    return std::pow(static_cast<double>(v), static_cast<double>(exponent));
}

// An exponent of 2 takes one float product. Any other exponent goes through float pow.
void PlainNumerics::power(std::vector<float>& values, int exponent) {
    // numpy squares a float32 array as one float32 product per element.
    for (float& v : values) v = exponent == 2 ? v * v : std::pow(v, static_cast<float>(exponent));
}

// lhs holds n rows of two columns, row-major, and rhs holds n values. The result is both
// coefficients and a rank. With rows (0,1), (1,1), (2,1) and rhs 1, 3, 5: aa 5, ab 3, bb 3, ay 13,
// by 9 and det 6, giving (2, 1) at rank 2.
LstsqLine PlainNumerics::lstsq(const std::vector<double>& lhs, const std::vector<double>& rhs, double) {
    // The normal equations of the two columns, solved by Cramer's rule: close to
    // LAPACK's answer on well-conditioned systems, which is all the tests ask.
    double aa = 0, ab = 0, bb = 0, ay = 0, by = 0;
    for (std::size_t i = 0; i < rhs.size(); ++i) {
        const double a = lhs[2 * i], b = lhs[2 * i + 1];
        aa += a * a;
        ab += a * b;
        bb += b * b;
        ay += a * rhs[i];
        by += b * rhs[i];
    }
    const double det = aa * bb - ab * ab;
    // Proportional columns give a zero determinant, so the result is zero coefficients at rank 1,
    // or rank 0 when there are no rows.
    if (det == 0) return {0, 0, rhs.empty() ? 0 : 1};
    return {(ay * bb - ab * by) / det, (aa * by - ab * ay) / det, 2};
}

// The Euclidean length of every value taken together.
double PlainNumerics::norm(const std::vector<double>& values, std::size_t) {
    double sum = 0;
    for (double v : values) sum += v * v;
    return std::sqrt(sum);
}

// Appended in the order they are raised.
void PlainNumerics::warn(const std::vector<FpWarning>& raised) {
    warnings.insert(warnings.end(), raised.begin(), raised.end());
}

// Only divide-by-zero and invalid kinds are counted; other kinds add nothing.
void PlainNumerics::warn(const std::vector<FpWarning::Kind>& kinds, const char*) {
    for (FpWarning::Kind kind : kinds) {
        divisions_by_zero += kind == FpWarning::DivideByZero;
        invalid_divisions += kind == FpWarning::Invalid;
    }
}

}  // namespace tovalux
