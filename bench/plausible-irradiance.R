# Figures that choose the plausibility rule of the irradiance and the
# warning about the time of its daily peak, measured on the package's
# example data. Run from the package root with the package installed in the
# library of R_LIBS:
#   R_LIBS=/tmp/lib Rscript bench/plausible-irradiance.R
#
# For each data set: the largest irradiance of the rows whose interval has
# the sun below the horizon throughout (and below -1 degree), and the
# largest ratio (solar - B) / (toa * mu_max) over the rows with the sun up,
# for offsets B, with the sun's elevation where it occurs. Then the rule
# limit = B + f * toa * max(mu_max, 0) tried on the data and on the
# mistakes it has to catch, and the offsets of the daily peak from solar
# noon. Sun speed: sun_geometry() on 10^6 rows with bench::mark.
suppressPackageStartupMessages(library(tarnu))
sun_geometry <- tarnu:::sun_geometry
offsets <- c(0, 2, 5, 10, 20)

grid_rows <- function(file) {
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  lon <- ncdf4::ncvar_get(nc, "longitude") - 360
  lat <- ncdf4::ncvar_get(nc, "latitude")
  time <- ncdf4::ncvar_get(nc, "valid_time")
  ssrd <- ncdf4::ncvar_get(nc, "ssrd")  # longitude, latitude, time
  cells <- expand.grid(longitude = lon, latitude = lat)
  data.frame(site = rep(seq_len(nrow(cells)), length(time)),
             seconds = rep(time, each = nrow(cells)),
             latitude = cells$latitude, longitude = cells$longitude,
             solar = as.vector(ssrd) / 3600, averaging = 60)
}

g <- greensboro
s <- surfrad
sets <- list(
  greensboro = data.frame(site = 1L, seconds = as.numeric(g$time),
                          latitude = 36.1, longitude = -79.95,
                          solar = g$ghi_w_m2, averaging = 60),
  surfrad = data.frame(site = as.integer(s$station_id),
                       seconds = as.numeric(s$time),
                       latitude = s$latitude_deg_north,
                       longitude = s$longitude_deg_east,
                       solar = s$ghi_w_m2, averaging = 1),
  grid = grid_rows(system.file("extdata", "greensboro-grid.nc", package = "tarnu"))
)
sets <- lapply(sets, function(d) {
  cbind(d, sun_geometry(d$seconds, d$latitude, d$longitude, d$averaging))
})

elevation <- function(mu) round(asin(pmin(mu, 1)) * 180 / pi, 2)
cat("Irradiance with the sun below the horizon, and ratios to the sun's limit\n")
for (name in names(sets)) {
  d <- sets[[name]]
  night <- d$mu_max <= 0
  deep <- d$mu_max <= sin(-pi / 180)
  cat(sprintf("\n%s: %d rows, %d with the sun down throughout (%d below -1 degree)\n",
              name, nrow(d), sum(night), sum(deep)))
  cat(sprintf("  largest solar, sun down: %.1f W/m2 (at %.2f degrees); below -1 degree: %.1f W/m2\n",
              max(d$solar[night]), elevation(d$mu_max[night][which.max(d$solar[night])]),
              max(d$solar[deep])))
  up <- d[!night, ]
  for (b in offsets) {
    ratio <- (up$solar - b) / (up$toa * up$mu_max)
    k <- which.max(ratio)
    cat(sprintf("  B = %2g: largest ratio %.3f at %.2f degrees (solar %.1f, sun's limit %.1f W/m2)\n",
                b, ratio[k], elevation(up$mu_max[k]), up$solar[k], up$toa[k] * up$mu_max[k]))
  }
  above <- up$mu_max >= sin(10 * pi / 180)
  ratio <- up$solar[above] / (up$toa[above] * up$mu_max[above])
  cat(sprintf("  sun above 10 degrees: largest ratio solar / (toa mu_max) %.3f\n", max(ratio)))
}

# The rule and the mistakes it must catch.
limit <- function(d, b, f) b + f * d$toa * pmax(d$mu_max, 0)
rules <- list(c(B = 5, f_long = 1, f_short = 1.5), c(B = 10, f_long = 1, f_short = 1.5),
              c(B = 20, f_long = 1, f_short = 1.5))
madrid <- sun_geometry(as.numeric(as.POSIXct("2024-07-15 02:00", tz = "Europe/Madrid")),
                       40.42, -3.70, 60)
cat(sprintf("\nMadrid, 02:00 local, 15 July: mu_max %.3f (elevation %.1f degrees)\n",
            madrid$mu_max, elevation(madrid$mu_max)))
for (rule in rules) {
  failing <- vapply(sets, function(d) {
    f <- ifelse(d$averaging >= 60, rule[["f_long"]], rule[["f_short"]])
    sum(d$solar > limit(d, rule[["B"]], f))
  }, 0)
  # the greensboro year given as hourly energy sums (J/m2) in place of W/m2
  d <- sets$greensboro
  energy <- d$solar * 3600
  caught <- sum(energy > limit(d, rule[["B"]], 1) & d$solar > 0)
  cat(sprintf(paste0("B = %g, f = %g (60 minutes and more) or %g (shorter): rows failed %s; ",
                     "Madrid 800 W/m2 at 02:00 fails: %s; greensboro as J/m2: %d of its %d ",
                     "rows with irradiance fail (the rest: %s)\n"),
              rule[["B"]], rule[["f_long"]], rule[["f_short"]],
              paste(names(failing), failing, sep = " ", collapse = ", "),
              800 > limit(madrid, rule[["B"]], 1), caught, sum(d$solar > 0),
              paste(sort(unique(round(d$solar[energy <= limit(d, rule[["B"]], 1) &
                                                d$solar > 0]))), collapse = " ")))
}

# The daily peak against solar noon.
offset_table <- function(d) {
  tarnu:::peak_offset_hours(tarnu:::peak_sums(d$site, d$solar, d$hour_angle))
}
relabelled <- sets$greensboro
relabelled$seconds <- as.numeric(as.POSIXct(format(g$time), tz = "UTC"))
relabelled <- cbind(relabelled[1:6], sun_geometry(relabelled$seconds, 36.1, -79.95, 60))
cat("\nOffset of the irradiance-weighted mean hour angle from solar noon, hours\n")
for (name in c(names(sets), "relabelled")) {
  o <- offset_table(if (name == "relabelled") relabelled else sets[[name]])
  cat(sprintf("%s: %s (concentration %s)\n", name,
              paste(range(round(o$offset_hours, 3)), collapse = " to "),
              paste(range(round(o$concentration, 3)), collapse = " to ")))
  if (name == "surfrad") print(cbind(station = levels(s$station_id), o), row.names = FALSE)
}

# By day: the surfrad days one by one (one station a day).
days <- split(sets$surfrad, format(.POSIXct(sets$surfrad$seconds, tz = "UTC"), "%Y-%m-%d"))
for (day in names(days)) {
  o <- offset_table(days[[day]])
  cat(sprintf("surfrad %s: %.3f hours (concentration %.3f)\n", day, o$offset_hours,
              o$concentration))
}

cat("\nZenith angle against SURFRAD's (middle of each minute)\n")
geo <- sun_geometry(as.numeric(s$time) - 30, s$latitude_deg_north, s$longitude_deg_east, 0)
zenith <- acos(pmin(geo$mu_max, 1)) * 180 / pi
h <- 90 - zenith
refraction <- 1.02 / tan((h + 10.3 / (h + 5.11)) * pi / 180) / 60
night <- s$solar_zenith_deg > 90
day <- s$solar_zenith_deg < 85
cat(sprintf("  reported zenith above 90 degrees (no refraction), %d minutes: largest difference %.4f degrees\n",
            sum(night), max(abs(zenith - s$solar_zenith_deg)[night])))
cat(sprintf("  reported zenith below 85 degrees, refraction removed, %d minutes: largest difference %.4f degrees\n",
            sum(day), max(abs(zenith - refraction - s$solar_zenith_deg)[day])))

cat("\nsun_geometry() on 10^6 rows\n")
set.seed(1)
n <- 1e6
seconds <- 946684800 + stats::runif(n, 0, 20 * 365 * 86400)
latitude <- stats::runif(n, -60, 60)
longitude <- stats::runif(n, -180, 180)
print(bench::mark(
  sites_vary = sun_geometry(seconds, latitude, longitude, 60),
  one_site = sun_geometry(seconds, 36.1, -79.95, 60),
  instants = sun_geometry(seconds, 36.1, -79.95, 0),
  iterations = 15, check = FALSE, filter_gc = FALSE
)[, c("expression", "min", "median", "mem_alloc")])
