# Run by tools/cluster-test.sh once its Slurm node is up:
#   Rscript tools/cluster-test.R LIB WORK
# wbgt() on 10^5 rows (the Greensboro year repeated) under the sequential
# plan, then under future.batchtools' Slurm backend with the template the
# package ships, in 4 chunks; then wbgt_raster() on the projection-style
# example set (a folder of per-variable files on the noleap calendar) in 3
# blocks, hourly and as daily summaries, under both plans. The results of each must be identical. The nodes
# find the package through the template's r_libs resource, not through this
# session's library path. Exits with status 1 when they differ.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[1])
work <- normalizePath(args[2])
.libPaths(c(lib, .libPaths()))
library(tarnu)

rows <- 1e5
d <- greensboro[rep_len(seq_len(nrow(greensboro)), rows), ]
run <- function() {
  wbgt(d$time, latitude = 36.1, longitude = -79.95,
       solar = pmax(d$ghi_w_m2, 0), air_temperature = d$air_temperature_c,
       dew_point = d$dew_point_c, wind_speed = d$wind_speed_m_s,
       pressure = d$pressure_hpa, wind_height = 10, averaging_minutes = 60,
       chunk_size = 25000)
}

# The projection example's outputs as plain vectors (its last interval of
# each period is left out with a warning of class tarnu_warning_time).
folder <- system.file("extdata", "projection", package = "tarnu")
grid_run <- function() {
  w <- withCallingHandlers(
    wbgt_raster(folder, wind_height = 10, outputs = c("wbgt_c", "status"), block_rows = 1),
    tarnu_warning_time = function(w) invokeRestart("muffleWarning")
  )
  list(time = terra::time(w$wbgt_c), wbgt_c = terra::values(w$wbgt_c),
       status = terra::values(w$status))
}

# Its daily summaries (maximum, mean, minimum, hours at or above 29.4 C,
# valid hours) as plain vectors.
summary_run <- function() {
  d <- withCallingHandlers(
    wbgt_raster(folder, wind_height = 10, period = "day", thresholds = 29.4, block_rows = 1),
    tarnu_warning_time = function(w) invokeRestart("muffleWarning")
  )
  lapply(stats::setNames(nm = names(d)), function(n) terra::values(d[[n]]))
}

future::plan(future::sequential)
t_seq <- system.time(sequential <- run())[["elapsed"]]
grid_seq <- grid_run()
summary_seq <- summary_run()

template <- system.file("templates", "slurm.tmpl", package = "tarnu")
stopifnot(nzchar(template))
options(future.cache.path = file.path(work, ".future"))
future::plan(future.batchtools::batchtools_slurm, template = template,
             registry = list(work.dir = work),
             resources = list(partition = "tarnu", walltime = 600,
                              memory = 1000, r_libs = lib))
t_slurm <- system.time(slurm <- run())[["elapsed"]]
t_grid <- system.time(grid_slurm <- grid_run())[["elapsed"]]
t_summary <- system.time(summary_slurm <- summary_run())[["elapsed"]]
future::plan(future::sequential)

same <- identical(sequential, slurm)
cat(sprintf("   %d rows in chunks of 25000: sequential %.1f s, Slurm %.1f s in all\n",
            nrow(sequential), t_seq, t_slurm))
cat(sprintf("   results %s\n", if (same) "identical" else "DIFFERENT"))
same_grid <- identical(grid_seq, grid_slurm)
cat(sprintf("   projection example, %d cell-steps in 3 blocks: Slurm %.1f s, results %s\n",
            length(grid_seq$wbgt_c), t_grid, if (same_grid) "identical" else "DIFFERENT"))
same_summary <- identical(summary_seq, summary_slurm)
cat(sprintf("   its daily summaries (%d values): Slurm %.1f s, results %s\n",
            length(unlist(summary_seq)), t_summary,
            if (same_summary) "identical" else "DIFFERENT"))
if (!same) print(all.equal(sequential, slurm))
if (!same_grid) print(all.equal(grid_seq, grid_slurm))
if (!same_summary) print(all.equal(summary_seq, summary_slurm))
if (!same || !same_grid || !same_summary) quit(status = 1)
