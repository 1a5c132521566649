// The separable blur: its kernels and short lines bit for bit, the passes it
// skips, and a plain double-precision convolution with repeated edges as an
// independent check of the suffix-sum edge handling over whole fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "blur/Blur.h"
#include "blur/Kernel.h"
#include "blur/OneThread.h"
#include "tests/support/StridedWorld.h"

namespace mvs {
namespace {

using test::Layout;
using test::StridedWorld;

// The view refers to the field's own memory, so a pass run through it blurs the field in place,
// and a test that needs the earlier values must copy them first.
WorldView<float> View(StridedWorld<float>& field) {
    return WorldView<float>::Of(field.World());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Kernel

struct TapsCase {
    double radius;
    // How far the kernel reaches on each side; the weight buffers then hold taps + 2 floats, w[0]
    // to w[taps + 1].
    std::int32_t taps;
};

// floor(r) + 1, except a hair below an integer, where the rounding of r to
// float and the single-precision + 1 carry x up to the integer.
const TapsCase kTapsCases[] = {
    {1e-30, 1},       {0.5, 1},       {1.0, 2},       {2.5, 3},    {1000.0, 1001},
    {2.999999999, 4}, {1.9999999, 3}, {2.9999999, 4}, {2.9999, 3},
};

// 1.9999999 becomes the float 1.99999988, and adding 1 lands halfway between 2.99999976 and 3, a
// tie that rounds to 3, so the result is 3 taps. 2.9999999 is already 3 as a float and gives 4,
// while 2.9999 stays clear of the integer and gives 3.
TEST(BlurTaps, OneMorePerWholeRadiusWithSinglePrecisionRounding) {
    for (const TapsCase& c : kTapsCases) {
        EXPECT_EQ(BlurTaps(c.radius), c.taps) << c.radius;
    }
}

struct KernelCase {
    const char* name;
    float radius;
    // The centre weight, then one weight per distance, ending in a zero at n = taps + 1: radius
    // 2.5 has 3 taps and so 5 entries.
    std::vector<float> w;       // w[0..n]
    // s[j] is w[j] + ... + w[n], the weight of everything from distance j outwards. For radius
    // 2.5, s[2] is 0.112406343 + 0.0158201493, rounded to 0.128226489.
    std::vector<float> suffix;  // s[1..n]
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes.
void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.name;
}

// Nine significant digits identify a float uniquely, so these literals are exact expectations. In
// each case w[0] + 2 * s[1] is 1 up to rounding; for radius 1 it is exactly 0.5 + 2 * 0.25.
const KernelCase kKernelCases[] = {
    {"Radius0Point5", 0.5f, {0.658536553f, 0.170731708f, 0.0f}, {0.170731708f, 0.0f}},
    {"Radius1", 1.0f, {0.5f, 0.25f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.0f}},
    {"Radius2Point5",
     2.5f,
     {0.285595328f, 0.228975832f, 0.112406343f, 0.0158201493f, 0.0f},
     {0.357202321f, 0.128226489f, 0.0158201493f, 0.0f}},
};

class BlurKernelTest : public testing::TestWithParam<KernelCase> {};

TEST_P(BlurKernelTest, WeightsAndSuffixSumsBitExactly) {
    const KernelCase& c = GetParam();
    const std::size_t size = c.w.size();
    // A table entry of the wrong length must stop the test here, since size sets the buffers and
    // the loop bounds below while the kernel writes as many floats as the radius calls for.
    ASSERT_EQ(static_cast<std::size_t>(BlurTaps(c.radius)) + 2, size);
    // One guard element past each array: the kernel writes n + 1 floats.
    std::vector<float> w(size + 1, 0.0f);
    std::vector<float> s(size + 1, 0.0f);
    // No weight or suffix sum in the table is negative, so a guard that no longer reads -1 means a
    // write past the end.
    w[size] = -1.0f;
    s[size] = -1.0f;
    BuildBlurKernel(w.data(), s.data(), c.radius);
    for (std::size_t i = 0; i < size; ++i) {
        // EXPECT_EQ allows no tolerance, unlike EXPECT_FLOAT_EQ, so even a change in the order of
        // the kernel's additions can fail here.
        EXPECT_EQ(w[i], c.w[i]) << "w[" << i << "]";
    }
    EXPECT_EQ(s[0], 0.0f);
    for (std::size_t j = 1; j < size; ++j) {
        EXPECT_EQ(s[j], c.suffix[j - 1]) << "s[" << j << "]";
    }
    EXPECT_EQ(w[size], -1.0f);
    EXPECT_EQ(s[size], -1.0f);
}

// The case name becomes part of the test name, which googletest limits to letters, digits and
// underscores and requires to be unique; hence 0Point5 for 0.5.
INSTANTIATE_TEST_SUITE_P(Radii, BlurKernelTest, testing::ValuesIn(kKernelCases),
                         [](const testing::TestParamInfo<KernelCase>& tested) {
                             return std::string(tested.param.name);
                         });

// ---------------------------------------------------------------------------
// Short lines, bit for bit, as rows and as columns

struct LineCase {
    const char* name;
    double radius;
    std::vector<float> line;
    std::vector<float> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// Radius 1 has w[0] = 0.5 and s[1] = 0.25. In the step {0, 1}, element 0 takes 0.5 * 0 + 0.25 * 0
// from the repeated left edge + 0.25 * 1 = 0.25, and element 1 takes 0.5 * 1 + 0.25 * 0 + 0.25 * 1
// = 0.75.
const LineCase kLineCases[] = {
    {"ImpulseRadius1", 1.0, {0, 0, 0, 1, 0, 0, 0}, {0, 0, 0.25f, 0.5f, 0.25f, 0, 0}},
    {"ImpulseRadius2Point5",
     2.5,
     {0, 0, 0, 1, 0, 0, 0},
     {0.0158201493f, 0.112406343f, 0.228975832f, 0.285595328f, 0.228975832f, 0.112406343f,
      0.0158201493f}},
    {"StepRadius1", 1.0, {0, 1}, {0.25f, 0.75f}},
    // (v w0 + s1 v) + s1 v
    {"OneElementRadius1", 1.0, {0.3f}, {0.3f}},
    {"OneElementRadius2Point5", 2.5, {0.3f}, {0.300000012f}},
    // ((l w0) + s1 l0) + s1 l1 for both
    {"TwoElementsRadius2Point5", 2.5, {0.2f, 0.9f}, {0.450041622f, 0.649958372f}},
    {"ThreeElementsRadius0Point5",
     0.5,
     {0.2f, 0.9f, 0.4f},
     {0.319512188f, 0.695121944f, 0.485365838f}},
};

class BlurLineTest : public testing::TestWithParam<LineCase> {
protected:
    // Lays the case's line along row 0 or column 0, blurs it in that direction and compares. Both
    // directions share one expected line, so the two passes must agree to the last bit.
    static void Check(StridedWorld<float>& field, bool asRow) {
        const LineCase& c = GetParam();
        for (std::size_t i = 0; i < c.line.size(); ++i) {
            const auto at = static_cast<std::int32_t>(i);
            field.Set(asRow ? at : 0, asRow ? 0 : at, c.line[i]);
        }
        // The passes return true when they skipped the field, so false is the sign that the blur
        // ran.
        const bool skipped =
            asRow ? BlurRows(c.radius, View(field)) : BlurColumns(c.radius, View(field));
        EXPECT_FALSE(skipped);
        for (std::size_t i = 0; i < c.line.size(); ++i) {
            const auto at = static_cast<std::int32_t>(i);
            EXPECT_EQ(field.Get(asRow ? at : 0, asRow ? 0 : at), c.expected[i]) << "element " << i;
        }
    }
};

TEST_P(BlurLineTest, AsRow) {
    StridedWorld<float> field(static_cast<std::int32_t>(GetParam().line.size()), 1, Layout::Padded);
    Check(field, true);
}

// Neighbours in a column are a whole row stride apart, so this also takes the column pass through
// rows stored bottom-up.
TEST_P(BlurLineTest, AsColumn) {
    StridedWorld<float> field(1, static_cast<std::int32_t>(GetParam().line.size()),
                              Layout::BottomUp);
    Check(field, false);
}

INSTANTIATE_TEST_SUITE_P(Lines, BlurLineTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& tested) {
                             return std::string(tested.param.name);
                         });

// A pass writes, for every element of every line, exactly what
// ConvolveClamped gives for it: lengths around and beyond the edge reach of
// the taps, radii from below one to well past the chunk of neighbours the
// pass sums side by side.
TEST(BlurPass, EveryElementIsItsClampedConvolution) {
    const double radii[] = {0.5, 1.0, 2.5, 7.3, 20.0, 130.0};
    std::vector<std::int32_t> lengths;
    for (std::int32_t count = 1; count <= 48; ++count) {
        lengths.push_back(count);
    }
    // Radius 130 reaches 131 elements each way, so up to length 262 every element runs over at
    // least one edge. At 300 the elements 131 to 168 have all their neighbours, which covers the
    // unclamped middle as well.
    lengths.insert(lengths.end(), {255, 256, 257, 300, 600});
    std::mt19937 random(5);
    // The standard fixes the generator's sequence but not this distribution's results, so the
    // values may differ between standard libraries. That is harmless, as the expectations are
    // computed from the same values.
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (const double radius : radii) {
        const std::int32_t taps = BlurTaps(radius);
        std::vector<float> w(static_cast<std::size_t>(taps) + 2, 0.0f);
        std::vector<float> s(w.size(), 0.0f);
        // The kernel takes a float radius. Equality to the last bit below needs the same weights
        // as the passes use, and so the same narrowing from double.
        BuildBlurKernel(w.data(), s.data(), static_cast<float>(radius));
        for (const std::int32_t count : lengths) {
            // Kept apart from the two fields, because the passes overwrite their input and
            // ConvolveClamped needs the unblurred values.
            std::vector<float> line(static_cast<std::size_t>(count));
            for (float& element : line) {
                element = value(random);
            }
            StridedWorld<float> row(count, 1, Layout::Packed);
            StridedWorld<float> column(1, count, Layout::BottomUp);
            for (std::int32_t i = 0; i < count; ++i) {
                row.Set(i, 0, line[static_cast<std::size_t>(i)]);
                column.Set(0, i, line[static_cast<std::size_t>(i)]);
            }
            ASSERT_FALSE(BlurRows(radius, View(row)));
            ASSERT_FALSE(BlurColumns(radius, View(column)));
            for (std::int32_t i = 0; i < count; ++i) {
                const float expected =
                    ConvolveClamped(i, count, line.data(), w.data(), s.data(), taps);
                ASSERT_EQ(row.Get(i, 0), expected)
                    << "radius " << radius << " length " << count << " row " << i;
                ASSERT_EQ(column.Get(0, i), expected)
                    << "radius " << radius << " length " << count << " column " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Whole fields

struct FieldSize {
    std::int32_t width, height;
};

// The generator is taken by reference, so successive fields get different values from one seed.
// Filling by position rather than by address keeps the order independent of the layout.
void FillRandom(StridedWorld<float>& field, std::mt19937& random) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::int32_t y = 0; y < field.World().height; ++y) {
        for (std::int32_t x = 0; x < field.World().width; ++x) {
            field.Set(x, y, value(random));
        }
    }
}

// Row by row through Get, so padding is left out and fields of different layouts can be compared
// element by element.
std::vector<float> Values(StridedWorld<float>& field) {
    std::vector<float> values;
    for (std::int32_t y = 0; y < field.World().height; ++y) {
        for (std::int32_t x = 0; x < field.World().width; ++x) {
            values.push_back(field.Get(x, y));
        }
    }
    return values;
}

// A plain two-sided convolution in double of one line with its kernel,
// reaching taps elements each way, positions clamped to the line.
std::vector<double> ReferenceLine(const std::vector<double>& line, double radius) {
    const std::int32_t taps = BlurTaps(radius);
    std::vector<float> w(static_cast<std::size_t>(taps) + 2, 0.0f);
    std::vector<float> s(w.size(), 0.0f);
    // Uses the blur's own float weights, so a difference from the blur comes from the edge
    // handling or the summation, not from the kernel.
    BuildBlurKernel(w.data(), s.data(), static_cast<float>(radius));
    const auto count = static_cast<std::int32_t>(line.size());
    std::vector<double> out(line.size(), 0.0);
    for (std::int32_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (std::int32_t d = -taps; d <= taps; ++d) {
            // Clamping repeats the end elements one tap at a time, which is what the suffix sums
            // do in one product. For line {0, 1} and radius 1, element 0 reads 0, 0, 0, 1, 1 with
            // weights 0, 0.25, 0.5, 0.25, 0 and gives 0.25.
            const std::int32_t at = std::clamp(i + d, 0, count - 1);
            sum += static_cast<double>(w[static_cast<std::size_t>(std::abs(d))]) *
                   line[static_cast<std::size_t>(at)];
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

// Rows with the horizontal radius, then columns with the vertical one.
std::vector<double> ReferenceField(const std::vector<float>& values, FieldSize size,
                                   double horizontal, double vertical) {
    const auto width = static_cast<std::size_t>(size.width);
    const auto height = static_cast<std::size_t>(size.height);
    // Held in double between the two stages, so the row results are not rounded to float before
    // the columns use them.
    std::vector<double> field(values.begin(), values.end());
    for (std::size_t y = 0; y < height; ++y) {
        const std::vector<double> row(field.begin() + static_cast<std::ptrdiff_t>(y * width),
                                      field.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
        const std::vector<double> blurred = ReferenceLine(row, horizontal);
        std::copy(blurred.begin(), blurred.end(),
                  field.begin() + static_cast<std::ptrdiff_t>(y * width));
    }
    // Starts only after every row is done, because each column must read values already blurred
    // horizontally.
    for (std::size_t x = 0; x < width; ++x) {
        std::vector<double> column(height);
        for (std::size_t y = 0; y < height; ++y) {
            column[y] = field[y * width + x];
        }
        const std::vector<double> blurred = ReferenceLine(column, vertical);
        for (std::size_t y = 0; y < height; ++y) {
            field[y * width + x] = blurred[y];
        }
    }
    return field;
}

TEST(BlurField, AgreesWithAPlainClampedConvolution) {
    const FieldSize sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {17, 11}, {64, 5}, {40, 40}};
    const double radii[] = {0.3, 0.5, 1.0, 1.7, 2.5, 4.2, 9.0, 13.6, 45.0};
    std::mt19937 random(20261222);
    for (const FieldSize size : sizes) {
        for (const double horizontal : radii) {
            // Drawing the vertical radius at random gives 9 radius pairs per size, 63 fields in
            // all, instead of all 81 pairs for each size.
            const double vertical = radii[random() % std::size(radii)];
            StridedWorld<float> field(size.width, size.height, Layout::Packed);
            FillRandom(field, random);
            // Must be computed before BlurField, which overwrites the field.
            const std::vector<double> expected =
                ReferenceField(Values(field), size, horizontal, vertical);
            ASSERT_FALSE(BlurField(horizontal, vertical, View(field)));
            const std::vector<float> actual = Values(field);
            for (std::size_t i = 0; i < actual.size(); ++i) {
                // Float rounding of at most a few dozen additions per pass.
                ASSERT_NEAR(actual[i], expected[i], 2e-6)
                    << size.width << "x" << size.height << " radii " << horizontal << ", "
                    << vertical << " element " << i;
            }
        }
    }
}

// The weights add up to 1 only within float rounding (0.99999997 for radius 2.5), hence a
// tolerance. Radius 200 reaches past both edges from every element of a 37 by 23 field, so a wrong
// suffix sum would shift the whole field.
TEST(BlurField, ConstantFieldStaysConstantUpToTheEdges) {
    const double radii[] = {0.5, 3.7, 11.0, 200.0};
    for (const double radius : radii) {
        StridedWorld<float> field(37, 23, Layout::Packed);
        field.Fill(0.625f);
        ASSERT_FALSE(BlurField(radius, radius, View(field)));
        for (const float value : Values(field)) {
            ASSERT_NEAR(value, 0.625f, 1e-6) << radius;
        }
    }
}

// Padding and bottom-up rows change only where the floats live: the values
// match a packed field bit for bit, and no byte outside the floats changes.
TEST(BlurField, StridesGiveTheSameBitsAsAPackedField) {
    constexpr FieldSize kSize{23, 17};
    std::mt19937 random(7);
    StridedWorld<float> packed(kSize.width, kSize.height, Layout::Packed);
    FillRandom(packed, random);
    StridedWorld<float> padded(kSize.width, kSize.height, Layout::Padded);
    StridedWorld<float> bottomUp(kSize.width, kSize.height, Layout::BottomUp);
    // Both copies must be taken before packed is blurred, so that all three fields start from the
    // same values.
    CopyValues(packed, padded);
    CopyValues(packed, bottomUp);
    ASSERT_FALSE(BlurField(3.3, 6.1, View(packed)));
    const std::vector<float> expected = Values(packed);
    for (StridedWorld<float>* strided : {&padded, &bottomUp}) {
        ASSERT_FALSE(BlurField(3.3, 6.1, View(*strided)));
        const std::vector<float> actual = Values(*strided);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(actual[i], expected[i])
                << "element " << i << " stride " << strided->World().rowBytes;
        }
        // A new world of the same layout, given only the blurred values, has its padding as first
        // created. Comparing all bytes with it therefore shows whether the blur wrote between or
        // around the rows.
        StridedWorld<float> untouched(kSize.width, kSize.height,
                                      strided == &padded ? Layout::Padded : Layout::BottomUp);
        CopyValues(*strided, untouched);
        EXPECT_EQ(strided->Bytes(), untouched.Bytes()) << "stride " << strided->World().rowBytes;
    }
}

// ---------------------------------------------------------------------------
// Radius cap and skipped passes

TEST(BlurField, RadiusIsCappedAtOneThousand) {
    std::mt19937 random(3);
    StridedWorld<float> original(9, 6, Layout::Packed);
    FillRandom(original, random);
    StridedWorld<float> capped(9, 6, Layout::Packed);
    CopyValues(original, capped);
    ASSERT_FALSE(BlurField(1000.0, 1000.0, View(capped)));
    const std::vector<float> expected = Values(capped);
    // 1000.5 has the same 1001 taps as 1000 by the floor(r) + 1 rule, so a cap on the tap count
    // alone would not make the weights equal. Positive infinity is capped like any large radius,
    // not skipped.
    for (const double radius : {5000.0, 1000.5, kInfinity}) {
        StridedWorld<float> field(9, 6, Layout::Packed);
        CopyValues(original, field);
        EXPECT_FALSE(BlurField(radius, radius, View(field))) << radius;
        EXPECT_EQ(Values(field), expected) << radius;
    }
}

struct SkippedRadius {
    const char* name;
    double radius;
};

void PrintTo(const SkippedRadius& c, std::ostream* os) {
    *os << c.name;
}

// A pass runs only for a radius above zero. NaN compares false with everything, so a test written
// as radius <= 0 would let it through, where !(radius > 0) catches it along with both zeros and
// the negatives.
const SkippedRadius kSkippedRadii[] = {
    {"Zero", 0.0}, {"NegativeZero", -0.0}, {"Negative", -2.5}, {"NegativeInfinity", -kInfinity},
    {"NaN", kNaN}, {"NegativeNaN", -kNaN},
};

class SkippedPassTest : public testing::TestWithParam<SkippedRadius> {
protected:
    static constexpr FieldSize kSize{13, 8};
    static constexpr double kGood = 2.0;

    // googletest builds a new fixture for every test and parameter, and the fixed seed gives each
    // of them the same field.
    void SetUp() override {
        std::mt19937 random(11);
        FillRandom(field_, random);
        original_ = Values(field_);
    }

    // The field after only the named pass with the good radius.
    std::vector<float> AfterOnly(bool rows) {
        // Blurs a copy, so field_ is still unblurred when the test passes it to BlurField.
        StridedWorld<float> alone(kSize.width, kSize.height, Layout::Packed);
        CopyValues(field_, alone);
        EXPECT_FALSE(rows ? BlurRows(kGood, View(alone)) : BlurColumns(kGood, View(alone)));
        return Values(alone);
    }

    StridedWorld<float> field_{kSize.width, kSize.height, Layout::Packed};
    std::vector<float> original_;
};

TEST_P(SkippedPassTest, PassAloneLeavesTheFieldAsItWas) {
    // Both passes run on the same field before the one comparison, so a change made by either is
    // caught.
    EXPECT_TRUE(BlurRows(GetParam().radius, View(field_)));
    EXPECT_TRUE(BlurColumns(GetParam().radius, View(field_)));
    EXPECT_EQ(Values(field_), original_);
}

TEST_P(SkippedPassTest, RowsSkippedColumnsStillRun) {
    const std::vector<float> expected = AfterOnly(false);
    // BlurField reports true as soon as one of its passes was skipped, even though the other ran
    // and changed the field. True therefore does not mean the field is as it was.
    EXPECT_TRUE(BlurField(GetParam().radius, kGood, View(field_)));
    EXPECT_EQ(Values(field_), expected);
}

TEST_P(SkippedPassTest, ColumnsSkippedRowsStillRun) {
    const std::vector<float> expected = AfterOnly(true);
    EXPECT_TRUE(BlurField(kGood, GetParam().radius, View(field_)));
    EXPECT_EQ(Values(field_), expected);
}

INSTANTIATE_TEST_SUITE_P(Radii, SkippedPassTest, testing::ValuesIn(kSkippedRadii),
                         [](const testing::TestParamInfo<SkippedRadius>& tested) {
                             return std::string(tested.param.name);
                         });

// ---------------------------------------------------------------------------
// Degenerate fields: the blur must not touch memory it was not given.

struct DegenerateField {
    const char* name;
    std::int32_t width, height;
    bool withData;
    // The result expected of the row pass, the column pass and the whole blur alike.
    bool skipped;
};

void PrintTo(const DegenerateField& c, std::ostream* os) {
    *os << c.name;
}

// A negative size is skipped even with memory behind it, and INT_MIN is included because it cannot
// be negated in an int. A null data pointer causes a skip only when there are elements to read: 4
// by 3 is skipped, 0 by 7 is not.
const DegenerateField kDegenerateFields[] = {
    {"NegativeWidth", -3, 4, true, true},
    {"NegativeHeight", 4, -3, true, true},
    {"BothNegative", -1, -1, true, true},
    {"MostNegativeWidth", INT_MIN, 1, true, true},
    {"MostNegativeHeight", 2, INT_MIN, true, true},
    {"NoPixelMemory", 4, 3, false, true},
    // Empty fields are blurred trivially: buffers taken and freed, success.
    {"ZeroWidth", 0, 5, true, false},
    {"ZeroHeight", 5, 0, true, false},
    {"ZeroBoth", 0, 0, true, false},
    {"ZeroWithoutMemory", 0, 7, false, false},
};

class DegenerateFieldTest : public testing::TestWithParam<DegenerateField> {};

TEST_P(DegenerateFieldTest, IsLeftUntouched) {
    const DegenerateField& c = GetParam();
    // Sentinel memory behind the data pointer: nothing may change there.
    std::vector<float> memory(64, 0.375f);
    // Set up by hand, since the cases need sizes and a null pointer that do not describe a real
    // field. The braces zero the members not assigned below.
    EffectWorld field{};
    field.data = c.withData ? memory.data() : nullptr;
    field.width = c.width;
    field.height = c.height;
    field.rowBytes = 16;
    const WorldView<float> view = WorldView<float>::Of(field);
    // The radius is a usable one, so a skip can only come from the shape or the memory of the
    // field.
    EXPECT_EQ(BlurRows(1.5, view), c.skipped);
    EXPECT_EQ(BlurColumns(1.5, view), c.skipped);
    EXPECT_EQ(BlurField(1.5, 1.5, view), c.skipped);
    EXPECT_EQ(memory, std::vector<float>(64, 0.375f));
    EXPECT_EQ(field.width, c.width);
    EXPECT_EQ(field.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Fields, DegenerateFieldTest, testing::ValuesIn(kDegenerateFields),
                         [](const testing::TestParamInfo<DegenerateField>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace mvs
