# Geographic helpers: longitudes and the coordinates of grid cells.

# Longitudes counted from 0 to 360 degrees east (the convention of many
# gridded data sets) mapped to -180 to 180: values above 180 and up to 360
# lose 360. The subtraction is exact for every such value. Anything else,
# including values beyond 360 and missing values, is left as it is, for the
# model to judge.
wrap_longitude <- function(longitude) {
  east <- !is.na(longitude) & longitude > 180 & longitude <= 360
  longitude[east] <- longitude[east] - 360
  longitude
}
