# Calling wbgt() on one observation, with some arguments changed.

# A summer afternoon in North Carolina; arguments as wbgt() takes them.
obs <- function(...) {
  args <- list(time = as.POSIXct("2024-07-15 19:00", tz = "UTC"),
               latitude = 36.1, longitude = -79.95, solar = 800,
               air_temperature = 33, relative_humidity = 55, wind_speed = 3,
               pressure = 1000, wind_height = 10, averaging_minutes = 60)
  utils::modifyList(args, list(...))
}
run <- function(...) do.call(wbgt, obs(...))
# The model's results of a result, without its keys and inputs.
plain <- function(x) as.data.frame(x)[tarnu:::result_columns]
# The messages of all warnings that evaluating expr gives.
warnings_of <- function(expr) {
  messages <- character()
  withCallingHandlers(expr, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  messages
}
