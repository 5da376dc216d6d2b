# TEMPORARY stand-ins until the runner and sun branches are merged.
run_rows <- function(inputs, n, chunk_size, compute, spec = list()) {
  f <- package_function(compute)
  if (n <= chunk_size) {
    res <- f(inputs, n, spec)
    attr(res, "notes") <- list(attr(res, "notes"))
    return(res)
  }
  chunks <- split_rows(1, n, chunk_size)
  parts <- lapply(seq_along(chunks$first), function(k) {
    rows <- chunks$first[k]:chunks$last[k]
    f(chunk_inputs(inputs, rows), length(rows), spec)
  })
  out <- lapply(names(parts[[1]]), function(col) unlist(lapply(parts, `[[`, col)))
  names(out) <- names(parts[[1]])
  attr(out, "notes") <- lapply(parts, attr, "notes")
  out
}
sun_geometry <- function(seconds, latitude, longitude, averaging_minutes) {
  mid <- seconds - averaging_minutes * 30
  d <- mid / 86400 + 2440587.5 - 2451545
  g <- (357.529 + 0.98560028 * d) * pi / 180
  q <- 280.459 + 0.98564736 * d
  l <- (q + 1.915 * sin(g) + 0.020 * sin(2 * g)) * pi / 180
  e <- (23.439 - 0.00000036 * d) * pi / 180
  dec <- asin(sin(e) * sin(l))
  ra <- atan2(cos(e) * sin(l), cos(l)) * 180 / pi
  eqt <- ((q - ra + 180) %% 360) - 180
  frac <- (mid %% 86400) / 3600
  ha <- ((frac - 12) * 15 + longitude + eqt + 540) %% 360 - 180
  lat <- latitude * pi / 180
  mu <- function(h) sin(lat) * sin(dec) + cos(lat) * cos(dec) * cos(h * pi / 180)
  half <- averaging_minutes / 8
  start <- ha - half
  end <- ha + half
  noon <- (start <= 0 & end >= 0) | averaging_minutes >= 1440
  mu_max <- pmax(mu(start), mu(end))
  mu_max[noon & !is.na(noon)] <- mu(0)[noon & !is.na(noon)]
  r <- 1.00014 - 0.01671 * cos(g) - 0.00014 * cos(2 * g)
  list(mu_max = mu_max, toa = 1361 / r^2, hour_angle = ha)
}
peak_sums <- function(site, solar, hour_angle) {
  site <- rep_len(site, length(solar))
  ok <- !is.na(solar) & !is.na(hour_angle)
  h <- hour_angle[ok] * pi / 180
  s <- solar[ok]
  m <- rowsum(cbind(s = s, s_sin = s * sin(h), s_cos = s * cos(h), rows = as.numeric(s > 0)),
              site[ok])
  out <- as.data.frame(m)
  out$site <- as.integer(rownames(m))
  rownames(out) <- NULL
  out
}
peak_offset_hours <- function(sums) {
  out <- atan2(sums$s_sin, sums$s_cos) * 180 / pi / 15
  out[sums$rows < 12 | sqrt(sums$s_sin^2 + sums$s_cos^2) / sums$s > 0.9] <- NA
  out
}
