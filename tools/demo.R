# The demo: saturation vapour pressure over water and ice.
library(tarnu)
t_c <- c(-30, -20, -10, 0, 10, 20, 30, 40)
t_k <- t_c + 273.15
out <- data.frame(
  temperature_c = t_c,
  over_water_hpa = .Call(tarnu:::tarnu_esat, t_k, rep(0, length(t_k))),
  over_ice_hpa = ifelse(t_c <= 0, .Call(tarnu:::tarnu_esat, t_k, rep(1, length(t_k))), NA)
)
print(out, digits = 6, row.names = FALSE)
