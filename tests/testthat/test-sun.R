# The sun's geometry over averaging intervals (checked against the zenith
# angles of the SURFRAD stations) and the offset of a site's peak of
# irradiance from solar noon.

sun_geometry <- tarnu:::sun_geometry
degrees <- function(mu) asin(pmin(mu, 1)) * 180 / pi
# the sun at an instant, one row
sun_at <- function(time, latitude = 36.1, longitude = -79.95, minutes = 0) {
  sun_geometry(as.numeric(as.POSIXct(time, tz = "UTC")), latitude, longitude, minutes)
}
# x within `by` of y (absolute)
expect_near <- function(x, y, by, label = NULL) {
  expect_lte(max(abs(x - y)), by, label = label)
}

test_that("the zenith angle matches the one SURFRAD computed for each minute", {
  s <- surfrad
  # NOAA gives the zenith at the middle of the minute, with refraction when
  # the refracted sun is above the horizon
  geo <- sun_geometry(as.numeric(s$time) - 30, s$latitude_deg_north,
                      s$longitude_deg_east, 0)
  zenith <- 90 - degrees(geo$mu_max)
  night <- s$solar_zenith_deg > 90
  expect_gt(sum(night), 2000)
  expect_lt(max(abs(zenith - s$solar_zenith_deg)[night]), 0.01)
  day <- s$solar_zenith_deg < 85
  expect_gt(sum(day), 1000)
  h <- 90 - zenith[day]
  refraction <- 1.02 / tan((h + 10.3 / (h + 5.11)) * pi / 180) / 60
  expect_lt(max(abs(zenith[day] - refraction - s$solar_zenith_deg[day])), 0.015)
})

test_that("the declination keeps the obliquity of its epoch at the solstices of 1884 and 2115", {
  # at the pole the sine of the elevation is the sine of the declination
  june <- function(year) {
    seconds <- as.numeric(as.POSIXct(sprintf("%d-06-19", year), tz = "UTC")) +
      3600 * 0:(24 * 5)
    max(degrees(sun_geometry(seconds, 90, 0, 0)$mu_max))
  }
  december <- function(year) {
    seconds <- as.numeric(as.POSIXct(sprintf("%d-12-19", year), tz = "UTC")) +
      3600 * 0:(24 * 5)
    min(degrees(sun_geometry(seconds, 90, 0, 0)$mu_max))
  }
  obliquity <- function(year) 23.439291 - 0.0130042 * (year - 2000) / 100
  for (year in c(1884, 2000, 2115)) {
    expect_near(june(year), obliquity(year), 0.003)
    expect_near(december(year), -obliquity(year), 0.003)
  }
})

# solar noon at Greensboro on 15 July 2024, near 17:26 UTC
noon <- local({
  near <- as.POSIXct("2024-07-15 17:26", tz = "UTC")
  near - sun_at(near)$hour_angle * 240
})

test_that("the highest sun of an interval is at its end, its start or solar noon", {
  expect_near(sun_at(noon)$hour_angle, 0, 1e-4)
  at <- function(times) max(sun_at(times)$mu_max)
  hours <- function(h) noon + 3600 * h
  # the declination is that of the middle of the interval: a day's
  # intervals differ from the sun at its instants by up to 5e-4
  cases <- list(
    # interval end, minutes, the instants where the sun may be highest, tolerance
    list(hours(0.5), 60, noon, 2e-5),                      # contains noon
    list(hours(-0.5), 60, hours(-0.5), 2e-5),              # morning: its end
    list(hours(1.5), 60, hours(0.5), 2e-5),                # afternoon: its start
    list(hours(-3), 1440, noon, 1e-3),                     # a day
    list(hours(12), 1440, noon, 1e-3),
    list(hours(-1 / 3), 1400, hours(c(-1 / 3, -71 / 3)), 1e-3),  # all but noon
    list(hours(-7.5), 1, hours(-7.5), 2e-5),               # before sunrise
    list(hours(-7.5), 540, hours(c(-7.5, -16.5)), 2e-4)    # from after sunset
  )
  for (case in cases) {
    got <- sun_at(case[[1]], minutes = case[[2]])$mu_max
    expect_near(got, at(case[[3]]), case[[4]], label = format(case[[1]]))
  }
  # that interval misses noon by 5 degrees of hour angle
  expect_lt(sun_at(hours(-1 / 3), minutes = 1400)$mu_max, at(noon) - 2e-3)
  expect_lt(sun_at(hours(-7.5), minutes = 1)$mu_max, 0)
  expect_lt(sun_at(hours(-7.5), minutes = 540)$mu_max, 0)
  # over the polar night the sun stays below the horizon all day
  expect_lt(sun_at("2024-12-21", latitude = 80, minutes = 1440)$mu_max, 0)
})

test_that("the hour angle is taken at the middle of the interval, negative in the morning", {
  hour_angle <- function(time, minutes) sun_at(time, minutes = minutes)$hour_angle
  expect_near(hour_angle(noon + 3600, 120), 0, 1e-4)
  expect_near(hour_angle(noon - 3600, 0), -15, 0.01)
  expect_near(hour_angle(noon + 3 * 3600, 0), 45, 0.01)
  expect_near(abs(hour_angle(noon + 12 * 3600, 0)), 180, 0.05)
  seconds <- as.numeric(noon) + 60 * -1440:1440
  h <- sun_geometry(seconds, 36.1, -79.95, 60)$hour_angle
  expect_true(all(h > -180 & h <= 180))
  expect_true(all(h[seconds < as.numeric(noon) + 1800 - 60 & seconds > as.numeric(noon) - 36000] < 0))
})

test_that("the sun's irradiance follows the distance to the sun over the year", {
  toa <- function(time) sun_at(time)$toa
  expect_equal(toa("2024-01-03 12:00"), 1361 / 0.98330^2, tolerance = 2e-4)  # perihelion
  expect_equal(toa("2024-07-05 12:00"), 1361 / 1.01670^2, tolerance = 2e-4)  # aphelion
})

test_that("missing and impossible inputs give NA, arguments of other lengths an error", {
  ok <- as.numeric(as.POSIXct("2024-07-15 18:00", tz = "UTC"))
  cases <- list(
    list(NA, 36.1, -79.95, 60), list(NaN, 36.1, -79.95, 60),
    list(ok, NA, -79.95, 60), list(ok, NaN, -79.95, 60), list(ok, 91, -79.95, 60),
    list(ok, 36.1, NA, 60), list(ok, 36.1, NaN, 60),
    list(ok, 36.1, -79.95, NA), list(ok, 36.1, -79.95, NaN),
    list(ok, 36.1, -79.95, -1), list(ok, 36.1, -79.95, 1441)
  )
  for (case in cases) {
    got <- do.call(sun_geometry, case)
    expect_true(is.na(got$mu_max) && !is.nan(got$mu_max), info = deparse(case))
  }
  got <- sun_geometry(c(ok, NaN, ok), c(36.1, 36.1, NaN), -79.95, c(60, 60, NaN))
  expect_false(anyNA(got$mu_max[1]) || anyNA(got$toa[1]) || anyNA(got$hour_angle[1]))
  expect_false(any(vapply(got, function(x) any(is.nan(x)), TRUE)))
  expect_identical(is.na(got$toa), c(FALSE, TRUE, TRUE))  # the middle moves with the length
  expect_identical(lengths(got), c(mu_max = 3L, toa = 3L, hour_angle = 3L))
  expect_error(sun_geometry(c(ok, ok), c(1, 2, 3), 0, 0), "`seconds` has length 2",
               class = "tarnu_error_argument")
  expect_error(sun_geometry(ok, "36", 0, 0), "`latitude` must be numeric",
               class = "tarnu_error_argument")
})

test_that("the native routine gives the bits of the plain-R formula", {
  set.seed(5)
  n <- 20000
  utc <- function(x) as.numeric(as.POSIXct(x, tz = "UTC"))
  # the ends and the middle of the years the sun is computed for, a leap
  # day, instants a minute off the hour, and random instants of 1884-2115
  edges <- utc(c("1884-01-01 00:00", "1950-01-01 00:00", "1999-12-31 23:59",
                 "2000-01-01 12:00", "2024-02-29 12:00", "2049-12-31 23:00",
                 "2115-12-31 23:59"))
  seconds <- c(rep(edges, each = 40),
               runif(n, utc("1884-01-01"), utc("2116-01-01")))
  m <- length(seconds)
  # poles, the equator, the date line from both sides, and any site
  latitude <- c(rep_len(c(-90, 90, 0, 89.999, -89.999), 7 * 40), runif(n, -90, 90))
  longitude <- c(rep_len(c(-180, 180, 179.999, -179.999, 0), 7 * 40), runif(n, -180, 180))
  # instants, whole days, and intervals that hold noon or end at it
  minutes <- sample(c(0, 1, 10, 59.5, 60, 180, 1439, 1440), m, TRUE)
  # runs of one instant, as a grid's cells at one time step, and missing
  # or impossible values among them
  seconds[sample(m, 2000)] <- seconds[1]
  seconds[301:800] <- seconds[300]
  latitude[601:1100] <- latitude[600]
  seconds[sample(m, 30)] <- c(NA, NaN, Inf, -Inf, 1e300)
  latitude[sample(m, 30)] <- c(NA, NaN, 90.0001, -Inf, Inf)
  longitude[sample(m, 30)] <- c(NA, NaN, 360, -Inf, Inf)
  minutes[sample(m, 30)] <- c(NA, NaN, -1, 1441, Inf)
  seconds[c(1, 2, 501:503)] <- NaN  # the first row missing, and NaN after NaN
  latitude[c(701:703)] <- NA
  expect_identical(sun_geometry(seconds, latitude, longitude, minutes),
                   reference_sun_geometry(seconds, latitude, longitude, minutes))
  # arguments of length 1 among longer ones, and none at all
  expect_identical(sun_geometry(seconds, 36.1, -79.95, 60),
                   reference_sun_geometry(seconds, 36.1, -79.95, 60))
  expect_identical(sun_geometry(seconds[1], latitude, 10, minutes),
                   reference_sun_geometry(seconds[1], latitude, 10, minutes))
  expect_identical(lengths(sun_geometry(numeric(), 36.1, 0, 60)),
                   c(mu_max = 0L, toa = 0L, hour_angle = 0L))
})

# hour angles and irradiance of a data set, one site key per row
peak_of <- function(site, time, latitude, longitude, minutes, solar) {
  geo <- sun_geometry(as.numeric(time), latitude, longitude, minutes)
  tarnu:::peak_sums(site, solar, geo$hour_angle)
}
offsets <- function(sums) tarnu:::peak_offset_hours(sums)$offset_hours

test_that("the daily peak of the example data lies at solar noon, and a wrong time zone hours from it", {
  g <- greensboro
  right <- peak_of(1L, g$time, 36.1, -79.95, 60, g$ghi_w_m2)
  expect_lt(abs(offsets(right)), 0.5)
  as_utc <- as.POSIXct(format(g$time), tz = "UTC")
  expect_near(offsets(peak_of(1L, as_utc, 36.1, -79.95, 60, g$ghi_w_m2)), -5, 0.1)
  s <- surfrad
  stations <- peak_of(as.integer(s$station_id), s$time, s$latitude_deg_north,
                      s$longitude_deg_east, 1, s$ghi_w_m2)
  expect_identical(stations$site, 1:2)
  expect_true(all(abs(offsets(stations)) < 0.5))
})

test_that("the daily peak lies at solar noon in every cell of the gridded example", {
  skip_if_not_installed("ncdf4")
  nc <- ncdf4::nc_open(system.file("extdata", "greensboro-grid.nc", package = "tarnu"))
  on.exit(ncdf4::nc_close(nc))
  cells <- expand.grid(longitude = ncdf4::ncvar_get(nc, "longitude") - 360,
                       latitude = ncdf4::ncvar_get(nc, "latitude"))
  time <- ncdf4::ncvar_get(nc, "valid_time")
  solar <- as.vector(ncdf4::ncvar_get(nc, "ssrd")) / 3600  # cells vary fastest
  cell <- rep(seq_len(nrow(cells)), length(time))
  sums <- peak_of(cell, rep(time, each = nrow(cells)), cells$latitude[cell],
                  cells$longitude[cell], 60, solar)
  expect_identical(nrow(sums), nrow(cells))
  expect_true(all(abs(offsets(sums)) < 0.5))
})

test_that("sums of chunks combine to the sums of the whole, in any order", {
  s <- surfrad
  site <- as.integer(s$station_id)
  whole <- peak_of(site, s$time, s$latitude_deg_north, s$longitude_deg_east, 1, s$ghi_w_m2)
  chunks <- split(seq_len(nrow(s)), rep(1:5, length.out = nrow(s)))
  parts <- lapply(rev(chunks), function(i) {
    peak_of(site[i], s$time[i], s$latitude_deg_north[i], s$longitude_deg_east[i], 1,
            s$ghi_w_m2[i])
  })
  expect_equal(tarnu:::combine_peak_sums(parts), whole)
  expect_equal(tarnu:::combine_peak_sums(c(list(whole[0, ]), parts[1])), parts[[1]])
  expect_identical(nrow(tarnu:::combine_peak_sums(list())), 0L)
})

test_that("rows with NA are left out, negative irradiance counts as none", {
  sums <- tarnu:::peak_sums(c(1L, 1L, 1L, NA, 2L), c(100, NA, -3, 50, 10),
                            c(0, 0, 180, 0, NA))
  expect_equal(sums, data.frame(site = 1L, s = 100, s_sin = 0, s_cos = 100, rows = 1))
  # irradiance so large that it overflows as it is made at least 0
  expect_identical(tarnu:::peak_sums(1L, c(1e308, 100), 0)$s, Inf)
})

test_that("a site without enough irradiance, or with it spread round the clock, has no offset", {
  h <- seq(-172.5, 172.5, by = 15)
  cases <- list(
    # rows of irradiance, hour angles, the offset
    list(c(0, 500, 0), c(-15, 15, 45), NA),                    # one row of sun
    list(c(100, 200), c(-15, 15), NA),                         # two rows
    list(rep(100, 24), h, NA),                                 # the same all day
    list(100 + 10 * cos(h * pi / 180), h, NA),                 # a faint daily cycle
    list(100 + 40 * cos((h - 15) * pi / 180), h, 1),           # polar day, peak an hour late
    list(c(100, 400, 300), c(-30, 0, 30), NA),                # three rows of one morning
    list(rep(c(100, 400, 300), 4), rep(c(-60, 0, 60), 4),     # four days of it
         atan2(200 * sinpi(1 / 3), 400 + 400 * cospi(1 / 3)) / (pi / 12))
  )
  for (case in cases) {
    got <- offsets(tarnu:::peak_sums(1L, case[[1]], case[[2]]))
    if (is.na(case[[3]])) {
      expect_identical(got, NA_real_, info = deparse(case[[1]]))
    } else {
      expect_near(got, case[[3]], 1e-3, label = deparse(case[[1]]))
    }
  }
})

test_that("the irradiance rule from the model's sun gives the almanac's verdicts and sums", {
  set.seed(29)
  m <- 4000
  g <- greensboro
  i <- sample(nrow(g), m, replace = TRUE)
  seconds <- as.numeric(g$time[i])
  # instants the model reaches through its 33-year cycle, and beyond them
  far <- sample(m, 400)
  seconds[far] <- seconds[far] + sample(c(-125, 93), 400, replace = TRUE) * 365 * 86400
  seconds[sample(m, 10)] <- c(NA, Inf, -Inf, 1e12, -5e9)
  solar <- g$ghi_w_m2[i] * sample(c(1, 1, 1, 3, -1), m, replace = TRUE)
  solar[sample(m, 35)] <- c(NA, NaN, Inf, 0, 2000, 5, -0.5)
  latitude <- runif(m, -89, 89)
  latitude[sample(m, 12)] <- c(NA, NaN, 95, -90, 90, 1e6)
  longitude <- runif(m, -180, 360)
  longitude[sample(m, 12)] <- c(NA, NaN, Inf, 360, -180, 180)
  minutes <- sample(c(1, 10, 29, 29.5, 30, 60, 180, NA, 2000), m, replace = TRUE)
  codes <- tarnu:::cause_of[c("implausible_solar_high", "implausible_solar_night")]
  judged <- function(q, implausible) {
    chunk <- c(list(time = seconds, urban = FALSE, pressure = 1000, air_temperature = 25,
                    humidity = 50, wind_speed = 2, wind_height = 10,
                    vertical_temperature_difference = 0), q)
    given <- list(time = "instant", humidity = "relative_humidity", units = list(),
                  implausible = implausible)
    tarnu:::observation_chunk(chunk, m, given)
  }
  cases <- list(
    list(latitude = 36.1, longitude = -79.95, averaging_minutes = 60, solar = solar),
    list(latitude = latitude, longitude = longitude, averaging_minutes = minutes,
         solar = solar),
    # a box of sites, -0 and 0 among the keys
    list(latitude = rep_len(c(-90, -89.5), m), longitude = rep_len(c(-180, -179.5), m),
         averaging_minutes = 10, solar = solar)
  )
  for (q in cases) {
    out <- judged(q, "fail")
    # the routine judges the rows it computes: the others have no sun
    computed <- !out$status %in% c(1L, 2L)
    expect_gt(sum(computed), 0.5 * m)
    reference <- reference_solar_rule(integer(m), replace(q, "solar", list(
      ifelse(computed, rep_len(q$solar, m), NA))), seconds, m)
    sun <- sun_geometry(seconds, rep_len(q$latitude, m),
                        tarnu:::wrap_longitude(rep_len(q$longitude, m)),
                        rep_len(q$averaging_minutes, m))
    limit <- 10 + ifelse(q$averaging_minutes < 30, 1.5, 1) * sun$toa * pmax(sun$mu_max, 0)
    # away from the bound and from the horizon, the verdicts are the same
    clear <- which(computed & abs(q$solar - limit) > 2 & abs(sun$mu_max) > 1e-3)
    got <- ifelse(out$cause %in% codes, out$cause, 0L)
    expect_identical(got[clear], as.vector(reference)[clear])
    expect_gt(sum(reference[clear] != 0L), 100)
    lit <- which(computed & q$solar > 0)
    expect_lt(length(setdiff(lit, clear)), 0.01 * length(lit))
    # the sums: the same rows of the same sites, the hour angles close
    peaks <- attr(out, "notes")$peaks
    want <- attr(reference, "peaks")
    expect_identical(peaks[c("rows", "latitude", "longitude")],
                     want[c("rows", "latitude", "longitude")])
    expect_equal(peaks$s, want$s, tolerance = 1e-12)
    for (k in c("s_sin", "s_cos")) {
      expect_lt(max(abs(peaks[[k]] - want[[k]]) / want$s), 1e-3, label = k)
    }

    # computed anyway, the rows keep their results and are counted
    anyway <- judged(q, "compute")
    flagged <- got != 0L
    expect_identical(attr(anyway, "notes")$implausible,
                     tabulate(got[flagged], nrow(tarnu:::causes)))
    expect_true(all(anyway$status[flagged] %in% c(0L, -1L, 3L, 4L)))
    expect_identical(attr(anyway, "notes")$peaks, peaks)
  }
})
