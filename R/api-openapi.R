# The OpenAPI 3 description of the HTTP API (GET /openapi.json), built from
# the routes' own lists of fields and statuses. `limit` is the largest body
# in bytes.
api_openapi <- function(limit) {
  value <- list(oneOf = list(list(type = "number"), list(type = "string"),
                             list(type = "boolean")))
  column <- list(oneOf = list(value, list(type = "array", items = value)))
  object_of <- function(fields) {
    list(type = "object", additionalProperties = FALSE,
         properties = stats::setNames(rep(list(column), length(fields)), fields))
  }
  wbgt_body <- list(oneOf = list(
    list(type = "array", items = object_of(wbgt_fields())),
    object_of(c(wbgt_fields(), "rows"))))
  guidance_fields <- names(formals(heat_stress_guidance))
  guidance_fields[guidance_fields == "x"] <- "wbgt"
  error <- list(type = "object", properties = list(
    error = list(type = "string"),
    argument = list(oneOf = list(list(type = "string"),
                                 list(type = "array", items = list(type = "string")))),
    message = list(type = "string")))
  rows <- list(type = "object", properties = list(
    rows = list(type = "array", items = list(type = "object")),
    warnings = list(type = "array", items = list(type = "object", properties = list(
      warning = list(type = "string"), message = list(type = "string"))))))
  errors <- lapply(split(names(api_statuses), api_statuses), function(classes) {
    list(description = paste(classes, collapse = ", "),
         content = list(`application/json` = list(schema = error)))
  })
  answers <- c(list(`200` = list(
    description = "One row per input row, as JSON or (Accept: text/csv) CSV.",
    content = list(`application/json` = list(schema = rows),
                   `text/csv` = list(schema = list(type = "string"))))), errors)
  post <- function(summary, body, csv) {
    content <- list(`application/json` = list(schema = body))
    if (csv) content$`text/csv` <- list(schema = list(type = "string"))
    list(summary = summary,
         requestBody = list(required = TRUE, content = content,
                            description = sprintf("At most %s MB.", format(limit / 1e6))),
         responses = answers)
  }
  list(
    openapi = "3.0.3",
    info = list(title = "tarnu: wet-bulb globe temperature",
                version = as.character(utils::packageVersion("tarnu")),
                description = paste(
                  "The fields are the arguments of the R functions wbgt() and",
                  "heat_stress_guidance() (see their help pages), with `time` as",
                  "ISO 8601 text. Single values may also be query parameters.")),
    components = list(securitySchemes = list(bearer = list(type = "http", scheme = "bearer"))),
    paths = list(
      `/v1/wbgt` = list(post = post("WBGT and its components, one row per observation",
                                    wbgt_body, csv = TRUE)),
      `/v1/guidance` = list(post = post("Work/rest and water advice for WBGT values",
                                        object_of(guidance_fields), csv = FALSE)),
      `/v1/health` = list(get = list(summary = "Liveness",
                                     responses = list(`200` = list(description = "ok")))),
      `/openapi.json` = list(get = list(summary = "This description",
                                        responses = list(`200` = list(description = "ok"))))
    )
  )
}
