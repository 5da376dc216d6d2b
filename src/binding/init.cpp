// Registration of the package's native routines.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "binding.h"

// Each row gives R the name, address and argument count of one routine for .Call. The cast to
// DL_FUNC drops the signature, so the compiler cannot check the count: it must be changed by hand
// with the function's parameters, as 2 for tarnu_esat(temperature, phase). The row of nulls ends
// the table, as no length is passed with it.
static const R_CallMethodDef call_methods[] = {
    {"tarnu_calculate", reinterpret_cast<DL_FUNC>(&tarnu_calculate), 1},
    {"tarnu_esat", reinterpret_cast<DL_FUNC>(&tarnu_esat), 2},
    {"tarnu_read_columns", reinterpret_cast<DL_FUNC>(&tarnu_read_columns), 4},
    {"tarnu_new_columns", reinterpret_cast<DL_FUNC>(&tarnu_new_columns), 2},
    {"tarnu_put_rows", reinterpret_cast<DL_FUNC>(&tarnu_put_rows), 3},
    {"tarnu_rows_above", reinterpret_cast<DL_FUNC>(&tarnu_rows_above), 2},
    {"tarnu_checksum", reinterpret_cast<DL_FUNC>(&tarnu_checksum), 3},
    {"tarnu_keep_freed_memory", reinterpret_cast<DL_FUNC>(&tarnu_keep_freed_memory), 0},
    {"tarnu_write_values", reinterpret_cast<DL_FUNC>(&tarnu_write_values), 5},
    {"tarnu_die_with_parent", reinterpret_cast<DL_FUNC>(&tarnu_die_with_parent), 1},
    {"tarnu_process_alive", reinterpret_cast<DL_FUNC>(&tarnu_process_alive), 1},
    {"tarnu_free_bytes", reinterpret_cast<DL_FUNC>(&tarnu_free_bytes), 1},
    {"tarnu_md5", reinterpret_cast<DL_FUNC>(&tarnu_md5), 1},
    {"tarnu_crc32_file", reinterpret_cast<DL_FUNC>(&tarnu_crc32_file), 1},
    {"tarnu_compute_rows", reinterpret_cast<DL_FUNC>(&tarnu_compute_rows), 3},
    {"tarnu_row_table", reinterpret_cast<DL_FUNC>(&tarnu_row_table), 0},
    {"tarnu_sun_geometry", reinterpret_cast<DL_FUNC>(&tarnu_sun_geometry), 4},
    {"tarnu_csv_read", reinterpret_cast<DL_FUNC>(&tarnu_csv_read), 1},
    {"tarnu_text_column", reinterpret_cast<DL_FUNC>(&tarnu_text_column), 1},
    {"tarnu_csv_write", reinterpret_cast<DL_FUNC>(&tarnu_csv_write), 4},
    {"tarnu_parse_times", reinterpret_cast<DL_FUNC>(&tarnu_parse_times), 1},
    {"tarnu_format_utc_times", reinterpret_cast<DL_FUNC>(&tarnu_format_utc_times), 1},
    {"tarnu_utc_fields", reinterpret_cast<DL_FUNC>(&tarnu_utc_fields), 1},
    {"tarnu_whole_minutes", reinterpret_cast<DL_FUNC>(&tarnu_whole_minutes), 1},
    {"tarnu_summarise_steps", reinterpret_cast<DL_FUNC>(&tarnu_summarise_steps), 7},
    {nullptr, nullptr, 0}};

// R looks this function up by name when it loads the library, so it needs C linkage and visibility
// outside the library.
extern "C" attribute_visible void R_init_tarnu(DllInfo* dll) {
  // The null arguments stand for the .C, .Fortran and .External tables.
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  // A routine left out of call_methods is then not found, even if the library exports it.
  R_useDynamicSymbols(dll, FALSE);
  // .Call must then be given the registered symbol object; a name as a character string fails.
  R_forceSymbols(dll, TRUE);
}
