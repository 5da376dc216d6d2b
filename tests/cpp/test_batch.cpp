// The batch path against compute_wbgt, row by row and bit for bit, on
// random rows mixing day and night, calm and windy, hot and cold, rejected
// dates, failing and non-converging solvers, and hostile values.
//
// The rows and the seed can be set for a long run by hand:
//   TARNU_BATCH_ROWS=1000000 TARNU_BATCH_SEED=7 build/cpp/tarnu_tests --gtest_filter='Batch*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tarnu_model.h"
#include "tarnu_rows.h"

using namespace tarnu;

namespace {

long env_or(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// Random rows, most of them valid observations of every kind, a few with
// values that validation would reject (the driver must still agree).
class row_generator {
 public:
  explicit row_generator(unsigned long seed) : rng_(seed) {}

  row_input next() {
    row_input r;
    r.year = static_cast<int>(uniform(1950, 2050));
    r.month = static_cast<int>(uniform(0, 13));
    r.day = static_cast<int>(uniform(1, r.month == 0 ? 366 : 29));
    r.hour = static_cast<int>(uniform(0, 24));
    r.minute = static_cast<int>(uniform(0, 60));
    r.gmt_offset_hours = static_cast<int>(uniform(-12, 15));
    const int averaging[] = {0, 1, 10, 60, 1440};
    r.averaging_minutes = averaging[static_cast<int>(uniform(0, 5))];
    r.urban = chance(0.5);
    r.latitude_deg_north = uniform(-90, 90);
    r.longitude_deg_east = uniform(-180, 180);
    r.solar_w_m2 = chance(0.2) ? 0.0 : uniform(0, 1300);
    r.pressure_hpa = uniform(500, 1080);
    r.air_temperature_c = chance(0.3) ? uniform(28, 50) : uniform(-45, 28);
    r.relative_humidity_percent =
        chance(0.03) ? 0.0 : chance(0.03) ? 100.0 : uniform(1, 100);
    r.wind_speed_m_s = chance(0.2) ? uniform(0, 0.3) : uniform(0, 15);
    r.wind_height_m = chance(0.5) ? 2.0 : uniform(0.5, 30);
    r.vertical_temperature_difference_c = uniform(-3, 3);
    if (chance(0.01)) hostile(&r);
    return r;
  }

 private:
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  bool chance(double p) { return uniform(0, 1) < p; }

  // One field set to a value outside what validation lets through.
  void hostile(row_input* r) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {nan, inf, -inf, -1.0, 0.0, 1e300, -1e-300};
    const double v = values[static_cast<int>(uniform(0, 7))];
    switch (static_cast<int>(uniform(0, 7))) {
      case 0: r->pressure_hpa = v; break;
      case 1: r->air_temperature_c = v; break;
      case 2: r->relative_humidity_percent = v; break;
      case 3: r->wind_speed_m_s = v; break;
      case 4: r->wind_height_m = v; break;
      case 5: r->solar_w_m2 = v; break;
      default: r->year = 1900; break;
    }
  }

  std::mt19937_64 rng_;
};

bool same(const row_result& a, const row_result& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What kind of row it is, to show that the mix covers every path.
struct tally {
  long day = 0, night = 0, calm = 0, windy = 0, hot = 0, cold = 0;
  long rejected = 0, globe_failed = 0, natural_failed = 0, psychrometric_only = 0;
  void add(const row_input& r, const row_result& res) {
    solver_inputs s;
    if (prepare_observation(r, &s, nullptr) != 0) {
      ++rejected;
      return;
    }
    ++(s.cos_zenith > 0.0f ? day : night);
    ++(s.wind_speed_m_s <= 0.13f ? calm : windy);
    if (s.air_temperature_c > 30.0f) ++hot;
    if (s.air_temperature_c < 0.0f) ++cold;
    const float* v = res.value;
    if (v[value::globe_temperature_c] == failure_value) ++globe_failed;
    if (v[value::natural_wet_bulb_c] == failure_value) ++natural_failed;
    if (res.code == 0 && v[value::psychrometric_wet_bulb_c] == failure_value)
      ++psychrometric_only;
  }
};

}  // namespace

TEST(Batch, AgreesWithComputeWbgtBitForBit) {
  const long n = env_or("TARNU_BATCH_ROWS", 20000);
  const unsigned long seed = static_cast<unsigned long>(env_or("TARNU_BATCH_SEED", 1));
  row_generator gen(seed);
  std::vector<row_input> rows(n);
  for (row_input& r : rows) r = gen.next();

  std::vector<row_result> expected(n);
  tally t;
  for (long i = 0; i < n; ++i) {
    compute_wbgt(rows[i], &expected[i]);
    t.add(rows[i], expected[i]);
  }
  // Every kind of row is there in numbers.
  for (long count : {t.day, t.night, t.calm, t.windy, t.hot, t.cold, t.rejected,
                     t.globe_failed, t.natural_failed, t.psychrometric_only})
    EXPECT_GE(count, n / 2000);
  std::printf("%ld rows (seed %lu): day %ld, night %ld, calm %ld, windy %ld, "
              "hot %ld, cold %ld, rejected %ld, globe failed %ld, natural "
              "failed %ld, only the psychrometric failed %ld\n",
              n, seed, t.day, t.night, t.calm, t.windy, t.hot, t.cold,
              t.rejected, t.globe_failed, t.natural_failed,
              t.psychrometric_only);

  // Every lane count, with the best kernel this processor runs and with the
  // baseline one.
  for (batch_kernel kernel : {batch_kernel::best, batch_kernel::baseline}) {
    const char* name = kernel == batch_kernel::best ? "best" : "baseline";
    for (int lanes : {4, 8, 16}) {
      std::vector<row_result> got(n);
      compute_wbgt_batch(rows.data(), got.data(), static_cast<int>(n), lanes, kernel);
      long differ = 0;
      for (long i = 0; i < n; ++i) {
        if (!same(got[i], expected[i]) && ++differ <= 3)
          ADD_FAILURE() << name << " kernel, " << lanes << " lanes, row " << i << " differs";
      }
      EXPECT_EQ(differ, 0) << name << " kernel, " << lanes << " lanes";
    }
  }
}

// Slices of any length, and the rows of a call independent of their
// neighbours: a row gives the same result alone and in the middle of others.
TEST(Batch, AnyCountAndPosition) {
  row_generator gen(99);
  std::vector<row_input> rows(2 * batch_rows + 3);
  for (row_input& r : rows) r = gen.next();
  row_result sentinel;
  std::memset(&sentinel, 0x5A, sizeof sentinel);
  std::vector<row_result> got(rows.size() + 1, sentinel);
  compute_wbgt_batch(rows.data(), got.data(), 0);
  EXPECT_TRUE(same(got[0], sentinel));  // nothing written for no rows

  compute_wbgt_batch(rows.data(), got.data(), static_cast<int>(rows.size()));
  EXPECT_TRUE(same(got.back(), sentinel));  // nothing beyond the last row
  for (std::size_t i = 0; i < rows.size(); i += 37) {
    row_result alone;
    compute_wbgt_batch(&rows[i], &alone, 1);
    EXPECT_TRUE(same(alone, got[i])) << "row " << i;
  }
}

// The instant and averaging interval of `time` given to the row r.
static void take_instant(row_input* r, const row_input& time) {
  r->year = time.year;
  r->month = time.month;
  r->day = time.day;
  r->hour = time.hour;
  r->minute = time.minute;
  r->gmt_offset_hours = time.gmt_offset_hours;
  r->averaging_minutes = time.averaging_minutes;
}

// Rows as a grid gives them: the cells of a time step share the instant,
// runs of cells a latitude (0 and -0 among them), and a rejected row or a
// row of another instant interrupts a run now and then. Each row gives
// what it gives alone.
TEST(Batch, RowsSharingAnInstantOrALatitude) {
  row_generator gen(7);
  std::vector<row_input> rows;
  for (int step = 0; step < 40; ++step) {
    const row_input time = gen.next();
    double latitude = 0.0;
    for (int cell = 0; cell < 64; ++cell) {
      row_input r = gen.next();  // weather and site of its own
      take_instant(&r, time);
      if (cell % 8 == 0) latitude = r.latitude_deg_north;
      r.latitude_deg_north = latitude;  // runs of eight cells
      if (cell == 40) r.latitude_deg_north = 0.0;
      if (cell == 41) r.latitude_deg_north = -0.0;
      if (cell == 20) r.year = 1900;        // rejected
      if (cell == 50) r.minute = (r.minute + 1) % 60;  // another instant
      rows.push_back(r);
    }
  }
  const int n = static_cast<int>(rows.size());
  for (batch_kernel kernel : {batch_kernel::best, batch_kernel::baseline}) {
    std::vector<row_result> got(n);
    compute_wbgt_batch(rows.data(), got.data(), n, batch_lanes, kernel);
    int differ = 0;
    for (int i = 0; i < n; ++i) {
      row_result expected;
      compute_wbgt(rows[i], &expected);
      if (!same(got[i], expected) && ++differ <= 3) ADD_FAILURE() << "row " << i << " differs";
    }
    EXPECT_EQ(differ, 0);
  }
}

// The sun of each row, asked for beside the results, is that row's own (the
// one its driver computes alone, bit for bit), whichever neighbour shared
// its instant or latitude; a rejected row has none; and asking for it
// changes no result.
TEST(Batch, SunOfEachRow) {
  row_generator gen(11);
  std::vector<row_input> rows;
  for (int step = 0; step < 20; ++step) {
    const row_input time = gen.next();
    for (int cell = 0; cell < 50; ++cell) {
      row_input r = gen.next();
      if (cell % 2 == 0) take_instant(&r, time);  // every other cell
      if (cell % 5 == 0) r.latitude_deg_north = time.latitude_deg_north;
      if (cell == 13) r.year = 1900;  // rejected
      rows.push_back(r);
    }
  }
  const int n = static_cast<int>(rows.size());
  std::vector<row_result> plain(n), got(n);
  std::vector<row_sun> suns(n);
  compute_wbgt_batch(rows.data(), plain.data(), n);
  compute_wbgt_batch(rows.data(), got.data(), n, batch_lanes, batch_kernel::best, suns.data());
  int differ = 0, rejected = 0;
  for (int i = 0; i < n; ++i) {
    if (!same(got[i], plain[i]) && ++differ <= 3) ADD_FAILURE() << "row " << i << " differs";
    sun_cache alone;
    solver_inputs inputs;
    if (prepare_observation(rows[i], &inputs, &alone) != 0) {
      // tested here, where the arithmetic is kept as written (gtest's own
      // comparisons take the flags of the build, which may assume no NaN)
      const bool no_sun = not_a_number(suns[i].hour_angle);
      EXPECT_TRUE(no_sun) << "row " << i;
      ++rejected;
      continue;
    }
    const row_sun want{alone.sun.sin_delta, alone.sun.cos_delta, alone.sun.distance,
                       alone.sin_phi,       alone.cos_phi,       alone.hour_angle,
                       alone.sin_hour_angle, alone.cos_hour_angle};
    EXPECT_EQ(std::memcmp(&want, &suns[i], sizeof want), 0) << "row " << i;
    // the fields are what they say: the sun's elevation from them is the
    // driver's but for the refraction (about a degree at most, near the
    // horizon)
    const double sin_elevation = want.sin_latitude * want.sin_declination +
                                 want.cos_latitude * want.cos_declination * want.cos_hour_angle;
    EXPECT_NEAR(sin_elevation, inputs.cos_zenith, 0.02) << "row " << i;
    EXPECT_NEAR(std::sin(want.hour_angle), want.sin_hour_angle, 1e-15);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GE(rejected, 20);
}
