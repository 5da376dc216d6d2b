# Run by tools/cluster-test.sh once its Slurm node is up:
#   Rscript tools/cluster-test.R LIB WORK
# wbgt() on 10^5 rows (the Greensboro year repeated) under the sequential
# plan, then under future.batchtools' Slurm backend with the template the
# package ships, in 4 chunks; the two results must be identical. The nodes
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

future::plan(future::sequential)
t_seq <- system.time(sequential <- run())[["elapsed"]]

template <- system.file("templates", "slurm.tmpl", package = "tarnu")
stopifnot(nzchar(template))
options(future.cache.path = file.path(work, ".future"))
future::plan(future.batchtools::batchtools_slurm, template = template,
             registry = list(work.dir = work),
             resources = list(partition = "tarnu", walltime = 600,
                              memory = 1000, r_libs = lib))
t_slurm <- system.time(slurm <- run())[["elapsed"]]
future::plan(future::sequential)

same <- identical(sequential, slurm)
cat(sprintf("   %d rows in chunks of 25000: sequential %.1f s, Slurm %.1f s in all\n",
            nrow(sequential), t_seq, t_slurm))
cat(sprintf("   results %s\n", if (same) "identical" else "DIFFERENT"))
if (!same) {
  print(all.equal(sequential, slurm))
  quit(status = 1)
}
