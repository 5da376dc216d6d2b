# Labour capacity, the workable share of the hour and the hours above the
# limit, on WBGT values, wbgt() results and terra grids. Each is a kernel on
# WBGT in °C, applied to values as they are and to grids block by block, so
# that both give the same numbers.

# Labour capacity (%) after Dunne, Stouffer and John (2013) of WBGT `wc`
# (°C): 100 - 25 * max(0, WBGT - 25)^(2/3), 0 from 33 °C on (where the
# formula reaches 0; the power would leave a rounding error there).
capacity_kernel <- function(wc) {
  ifelse(wc >= 33, 0, 100 - 25 * pmax(0, wc - 25)^(2 / 3))
}

# The methods of labour_capacity().
capacity_methods <- list(dunne2013 = capacity_kernel)

#' Labour capacity, workable share and hours above the limit
#'
#' Measures of heat and work for every value of a WBGT series or every
#' cell-hour of a grid, for climate studies of heat and work:
#' \describe{
#'   \item{`labour_capacity()`}{the labour capacity (%) after Dunne,
#'     Stouffer and John (2013, Nature Climate Change 3, 563-566):
#'     100 - 25 · max(0, WBGT - 25)^(2/3), floored at 0 (so 0 from 33 °C
#'     on), WBGT in °C. It is an empirical capacity of heavy work in the
#'     heat, from industrial guidance for acclimatised workers.}
#'   \item{`workable_share()`}{the share of the hour (0 to 1) that can be
#'     work at `workload` with rest for the rest of it, keeping within the
#'     NIOSH exposure limit: the `work_share` of [work_rest()], resting at
#'     the place of work.}
#'   \item{`hours_above_limit()`}{the hours at or above the limit of
#'     continuous work at `workload` ([exposure_limit()], with the clothing
#'     adjustment): per cell of a grid (a layer of counts), or in all for
#'     values.}
#' }
#' All three are screening measures for healthy adults, not medical advice;
#' the limits assume the acclimatisation stated and the clothing given.
#'
#' On grids the functions read and write block by block, as many rows at a
#' time as the memory terra is allowed (`terra::terraOptions(memmax = )`)
#' holds, so a file larger than memory works; the values are identical to
#' those of the same function on the cells' values. With `filename` the
#' result goes to that file (written under a temporary name in the same
#' folder and renamed into place when complete), else to memory or terra's
#' temporary files.
#'
#' @param wbgt WBGT: values in `unit`, a [wbgt()] result (its WBGT column),
#'   a terra SpatRaster with a layer per hour, or the SpatRasterDataset of
#'   [wbgt_raster()] (its WBGT, in the unit its name carries).
#' @param method `"dunne2013"`.
#' @param workload The work, a rate in W or a name, see [metabolic_rate()].
#' @param acclimatized,clothing,rest As in [work_rest()].
#' @param unit The unit of `wbgt` given as values or as a SpatRaster: `"C"`
#'   (the default), `"F"` or `"K"`.
#' @param step_hours The hours each value or layer stands for.
#' @param na.rm Leave missing values out of the count? Otherwise a missing
#'   value makes the count `NA`.
#' @param filename For grids: a file for the result (GeoTIFF, or any format
#'   terra writes); `""` keeps it in memory or terra's temporary files.
#' @param overwrite Replace `filename` if it exists?
#' @param ... For grids with `filename`: passed to `terra::writeStart()`,
#'   such as `datatype = "FLT8S"` (terra's default, `"FLT4S"`, keeps about
#'   7 digits).
#' @return For values, a numeric vector of their length
#'   (`labour_capacity()`, `workable_share()`) or one number
#'   (`hours_above_limit()`); for grids, a SpatRaster with the layers of
#'   the input, or one layer of counts.
#' @seealso [work_rest()], [heat_stress_guidance()].
#' @name labour_capacity
#' @export
#' @examples
#' labour_capacity(c(20, 25, 28, 31, 33, 35))
#' workable_share(c(25, 28, 31), "moderate")
#' hours_above_limit(c(25, 28, 31), "moderate")
#'
#' if (requireNamespace("terra", quietly = TRUE)) {
#'   r <- terra::rast(nrows = 2, ncols = 3, nlyrs = 24, vals = 20 + (1:144) / 10)
#'   terra::values(labour_capacity(r))[, 24]
#'   hours_above_limit(r, "heavy")
#' }
labour_capacity <- function(wbgt, method = "dunne2013", unit = "C", filename = "",
                            overwrite = FALSE, ...) {
  call <- sys.call()
  kernel <- capacity_methods[[check_choice(method, names(capacity_methods), "method",
                                           call)]]
  apply_wbgt(wbgt, unit, !missing(unit), kernel, call, filename = filename,
             overwrite = overwrite, ..., layer_name = "labour_capacity")
}

#' @rdname labour_capacity
#' @export
workable_share <- function(wbgt, workload, acclimatized = TRUE,
                           clothing = "work clothes", rest = "rest", unit = "C",
                           filename = "", overwrite = FALSE, ...) {
  call <- sys.call()
  rate <- single_rate(workload, call)
  rest <- resolve_rate(rest, "rest", call)
  acclimatized <- check_flag(acclimatized, "acclimatized", call)
  kernel <- share_kernel(rate, rest, acclimatized,
                         clothing_value(clothing, clothing_adjustments, call))
  apply_wbgt(wbgt, unit, !missing(unit), kernel, call, filename = filename,
             overwrite = overwrite, ..., layer_name = "workable_share")
}

#' @rdname labour_capacity
#' @export
hours_above_limit <- function(wbgt, workload, acclimatized = TRUE,
                              clothing = "work clothes", unit = "C", step_hours = 1,
                              na.rm = FALSE, filename = "", overwrite = FALSE, ...) {
  call <- sys.call()
  above <- above_limit_kernel(single_rate(workload, call),
                              check_flag(acclimatized, "acclimatized", call),
                              clothing_value(clothing, clothing_adjustments, call))
  if (!is.numeric(step_hours) || length(step_hours) != 1 || !is.finite(step_hours) ||
      step_hours <= 0) {
    abort("`step_hours` must be a single positive number.", call, argument = "step_hours")
  }
  na.rm <- check_flag(na.rm, "na.rm", call)
  count <- function(wc) {
    wc <- as.matrix(wc)
    rowSums(above(wc), na.rm = na.rm) * step_hours
  }
  apply_wbgt(wbgt, unit, !missing(unit), count, call, filename = filename,
             overwrite = overwrite, ..., layers = 1L, layer_name = "hours_above_limit",
             values = function(wc) count(matrix(wc, nrow = 1)))
}

# The kernel of workable_share(): the share of each hour of WBGT `wc` (°C)
# that can be work at the rate `rate` (W), resting at `rest` (W), with the
# clothing adjustment `cav` (°C-WBGT).
share_kernel <- function(rate, rest, acclimatized, cav) {
  function(wc) work_share(wc + cav, wc + cav, rate, rest, acclimatized)
}

# The kernel of hours_above_limit(): whether each WBGT `wc` (°C), with the
# clothing adjustment `cav`, is at or above the limit of continuous work at
# `rate` (W); NA where `wc` is.
above_limit_kernel <- function(rate, acclimatized, cav) {
  limit <- limit_of(rate, acclimatized)
  function(wc) wc + cav >= limit
}

# One metabolic rate (W) for a grid or series: a workload of length 1.
single_rate <- function(workload, call) {
  rate <- resolve_rate(workload, "workload", call)
  if (length(rate) != 1) {
    abort("`workload` must be a single rate or name.", call, argument = "workload")
  }
  rate
}

# `kernel` (a function of WBGT in °C, cell by cell) applied to `wbgt`:
# values or a result (`values`, a function of all the WBGT in °C, defaults
# to the kernel), or a grid, block by block (the kernel gets a matrix of
# cells by layers and returns one of `layers` columns, all those of the
# grid by default).
apply_wbgt <- function(wbgt, unit, unit_given, kernel, call, filename = "",
                       overwrite = FALSE, ..., layers = NULL, layer_name,
                       values = kernel) {
  if (inherits(wbgt, "SpatRasterDataset")) {
    element <- grep("^wbgt_[cfk]$", names(wbgt), value = TRUE)
    if (length(element) != 1) {
      abort("`wbgt` is a SpatRasterDataset without one WBGT (wbgt_c, wbgt_f or wbgt_k).",
            call, argument = "wbgt")
    }
    carried <- suffix_unit(sub("^wbgt_", "", element))
    if (unit_given && check_unit(unit, "temperature", "unit", call) != carried) {
      abort(sprintf("`unit` is \"%s\", but the WBGT of `wbgt` is in %s.", unit,
                    unit_label(carried, "temperature")), call, argument = "unit")
    }
    wbgt <- wbgt[[element]]
    unit <- carried
  }
  if (inherits(wbgt, "SpatRaster")) {
    unit <- check_unit(unit, "temperature", "unit", call)
    block <- function(v) kernel(to_model_unit(v, unit, "temperature"))
    return(raster_blocks(wbgt, block, layers, layer_name, filename, overwrite, call, ...))
  }
  w <- read_wbgt(wbgt, unit, unit_given, call)
  values(to_model_unit(w$values, w$unit, "temperature"))
}

# `fun` applied to the grid `r` block by block: it takes a matrix of the
# block's cells by the layers of `r` and returns the values of the block's
# cells for `layers` layers (all those of `r` when NULL), named after
# `name`. Written to `filename` (under a temporary name in its folder,
# renamed into place once complete and checked when read back), or with
# "" to memory or terra's temporary files.
raster_blocks <- function(r, fun, layers, name, filename, overwrite, call, ...) {
  same <- is.null(layers)
  out <- terra::rast(r, nlyrs = if (same) terra::nlyr(r) else layers)
  names(out) <- if (same) paste0(name, "_", seq_len(terra::nlyr(r))) else name
  if (same && !anyNA(terra::time(r))) terra::time(out) <- terra::time(r)
  path <- output_path(filename, overwrite, call)
  target <- if (nzchar(filename)) filename else "a temporary raster"
  done <- FALSE
  on.exit(if (!done && nzchar(path)) unlink(c(path, paste0(path, ".aux.xml"))), add = TRUE)
  terra::readStart(r)
  on.exit(terra::readStop(r), add = TRUE)
  b <- checked_call(target, terra::writeStart(out, filename = path, overwrite = FALSE,
                                              n = 4, progress = 0, ...))
  ncol <- terra::ncol(r)
  for (i in seq_len(b$n)) {
    v <- terra::readValues(r, row = b$row[i], nrows = b$nrows[i], col = 1, ncols = ncol,
                           mat = TRUE)
    result <- fun(v)
    checked_call(target, terra::writeValues(out, as.vector(result), b$row[i], b$nrows[i]))
  }
  out <- checked_call(target, terra::writeStop(out))
  if (!nzchar(path)) return(out)
  out <- move_output(path, filename, out, call)
  done <- TRUE
  out
}

# The temporary name `filename` is written under: a hidden file of the
# same extension in its folder ("" for memory). An existing `filename` is
# an error unless `overwrite`.
output_path <- function(filename, overwrite, call) {
  if (!is.character(filename) || length(filename) != 1 || is.na(filename)) {
    abort("`filename` must be a single file name, or \"\".", call, argument = "filename")
  }
  if (!nzchar(filename)) return("")
  if (file.exists(filename) && !isTRUE(overwrite)) {
    abort(sprintf("\"%s\" exists: set `overwrite = TRUE` to replace it.", filename),
          call, class = "tarnu_error_io", file = filename, reason = "the file exists")
  }
  base <- basename(filename)
  extension <- regmatches(base, regexpr("\\.[^.]*$", base))
  file.path(dirname(filename),
            sprintf(".%s.part-%d%s", sub("\\.[^.]*$", "", base), Sys.getpid(), extension))
}

# The raster written to `path` moved to `filename` (with the sidecar GDAL
# may have written), read back and checked against `written`.
move_output <- function(path, filename, written, call) {
  sidecar <- paste0(path, ".aux.xml")
  if (!file.rename(path, filename)) {
    abort_io("Cannot write", filename, "the finished file could not be renamed into place")
  }
  if (file.exists(sidecar)) file.rename(sidecar, paste0(filename, ".aux.xml"))
  back <- tryCatch(terra::rast(filename), error = function(e) {
    abort_io("Cannot read back", filename, conditionMessage(e))
  })
  if (terra::nlyr(back) != terra::nlyr(written) ||
      !terra::compareGeom(back, written, stopOnError = FALSE)) {
    abort_io("Cannot read back", filename, "its grid or layers differ from those written")
  }
  names(back) <- names(written)
  if (!anyNA(terra::time(written))) terra::time(back) <- terra::time(written)
  back
}
