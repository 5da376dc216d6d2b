// The routines that R reaches through .Call, registered in init.cpp.
#ifndef TARNU_BINDING_H
#define TARNU_BINDING_H

#include <Rinternals.h>

#include <cstdint>

extern "C" {
SEXP tarnu_calculate(SEXP columns);
SEXP tarnu_compute_rows(SEXP columns, SEXP rows, SEXP judge);
SEXP tarnu_row_table(void);
SEXP tarnu_esat(SEXP temperature, SEXP phase);
SEXP tarnu_read_columns(SEXP paths, SEXP integer, SEXP n_values, SEXP skip);
SEXP tarnu_new_columns(SEXP integer, SEXP n_values);
SEXP tarnu_put_rows(SEXP columns, SEXP first, SEXP parts);
SEXP tarnu_rows_above(SEXP x, SEXP threshold);
SEXP tarnu_checksum(SEXP x, SEXP from, SEXP count);
SEXP tarnu_keep_freed_memory(void);
SEXP tarnu_write_values(SEXP x, SEXP from, SEXP count, SEXP path, SEXP at);
SEXP tarnu_die_with_parent(SEXP parent);
SEXP tarnu_process_alive(SEXP pid);
SEXP tarnu_free_bytes(SEXP path);
SEXP tarnu_md5(SEXP x);
SEXP tarnu_crc32_file(SEXP path);
SEXP tarnu_sun_geometry(SEXP seconds, SEXP latitude, SEXP longitude,
                        SEXP averaging_minutes);
SEXP tarnu_csv_read(SEXP body);
SEXP tarnu_text_column(SEXP x);
SEXP tarnu_csv_write(SEXP columns, SEXP names, SEXP times, SEXP eol);
SEXP tarnu_parse_times(SEXP x);
SEXP tarnu_format_utc_times(SEXP x);
SEXP tarnu_utc_fields(SEXP x);
SEXP tarnu_whole_minutes(SEXP x);
SEXP tarnu_summarise_steps(SEXP values, SEXP valid, SEXP step_period, SEXP group, SEXP ops,
                           SEXP thresholds, SEXP n_periods);
}

// The UTC date and time of day of an instant (seconds since 1970), the
// seconds cut to whole ones (src/binding/csv.cpp): utc_of() is false for an
// instant that is not finite or beyond the years of a 32-bit integer. With
// `last`, the date of the day it last converted is taken again for an
// instant of the same day (an hourly series has 24 rows a day).
struct utc_time {
  std::int64_t year;
  unsigned month, day;
  std::int64_t second_of_day;
};
struct utc_day {
  bool known = false;
  std::int64_t days = 0;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
};
bool utc_of(double t, utc_time* u, utc_day* last = nullptr);

// The plausibility rule of the irradiance over the rows of one call, judged
// from the model's sun of each row (src/binding/sun.cpp, where the rule is
// described). solar_rule_of() takes its terms (`limit`, 4 doubles, and
// `codes`, 2 integers, as judgement() in R/pipeline.R gives them) and
// whether the rows are of one site; its memory is R's, freed when the call
// returns. solar_rule_row() judges a row and adds it to its site's sums:
// the row's cause, or 0. solar_rule_sums() gives the sums per site as
// list(key, s, s_sin, s_cos, rows), unprotected.
namespace tarnu {
struct row_sun;
}
struct solar_rule;
solar_rule* solar_rule_of(SEXP limit, SEXP codes, bool one_site);
int solar_rule_row(solar_rule* rule, double solar, double minutes, double latitude,
                   double longitude, const tarnu::row_sun& sun);
SEXP solar_rule_sums(solar_rule* rule);

// A new, unprotected vector of n integers or doubles (type INTSXP or
// REALSXP) for a result column; long ones are set up to be filled with few
// page faults. Its elements are not initialised.
SEXP alloc_column(SEXPTYPE type, R_xlen_t n);

#endif  // TARNU_BINDING_H
