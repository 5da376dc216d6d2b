// The batch path of the WBGT driver: many rows, each computed exactly as
// compute_wbgt computes it, with the solvers of different rows advanced side
// by side.
//
// A solver pass is a long chain of dependent operations (divisions, square
// roots, powers, an exponential), so one solver at a time leaves the
// processor waiting on latency. Here a pool of lanes holds up to `Lanes`
// solver runs of different rows; each pass is written as a few loops over
// the lanes, every loop doing one step for all lanes, so that the steps of
// different lanes are independent work in flight together (the basic
// operations of a loop may become vector instructions; exp, pow and the
// other library functions stay one double-precision call per lane). A lane
// whose row has converged or failed takes the next row at once.
//
// Each lane performs exactly the operations of the scalar solver on its own
// row, in the same order and with the same rounding points, so its result is
// bit-identical to globe_temperature or wet_bulb_temperature. Within one
// pass each transport property is evaluated once (the scalar solvers
// evaluate the viscosity three times, the density twice, at the same
// temperature, with the same result).
#include <cmath>

#include "tarnu_model.h"
#include "tarnu_rows.h"

namespace tarnu {

namespace {

// Working storage of one slice of at most batch_rows rows.
struct slice {
  solver_inputs inputs[batch_rows];
  double globe_solar[batch_rows];  // globe_solar_term of the row
  double wick_solar[batch_rows];   // wick_solar_term of the row
  int prepared[batch_rows];        // indices of the rows that reach the solvers
  int n_prepared;
  float globe[batch_rows], natural[batch_rows], psychrometric[batch_rows];
};

// The result of a lane's run once its pass `pass` has given t_new from
// t_prev: true when the run has ended, with its result in *out; otherwise
// t_prev takes the relaxed estimate for the next pass.
inline bool finish_pass(float t_new, float* t_prev, int pass, float* out) {
  if (converged(t_new, *t_prev)) {
    *out = single(static_cast<double>(t_new) - kelvin_offset);
    return true;
  }
  if (pass == max_passes) {
    *out = failure_value;
    return true;
  }
  *t_prev = single(relax_previous * static_cast<double>(*t_prev) +
                   relax_new * static_cast<double>(t_new));
  return false;
}

// The globe solver of every prepared row of the slice, Lanes at a time.
template <int Lanes>
void globe_lanes(slice* s) {
  float t_a[Lanes], p[Lanes], u[Lanes], t_prev[Lanes];
  double g[Lanes], mean_radiant_t4[Lanes];
  int row[Lanes], pass[Lanes];
  int next = 0;
  int active = 0;
  // Loads the next row into lane j, or marks the lane idle (its arithmetic
  // goes on with the old values and is never read).
  auto load = [&](int j) {
    if (next == s->n_prepared) {
      row[j] = -1;
      return;
    }
    const int r = s->prepared[next++];
    const solver_inputs& in = s->inputs[r];
    t_a[j] = in.air_temperature_k;
    p[j] = in.pressure_hpa;
    u[j] = in.wind_speed_m_s;
    g[j] = s->globe_solar[r];
    mean_radiant_t4[j] = in.ambient.mean_radiant_t4;
    t_prev[j] = in.air_temperature_k;
    pass[j] = 1;
    row[j] = r;
    ++active;
  };
  for (int j = 0; j < Lanes; ++j) {
    row[j] = -1;
    t_a[j] = p[j] = u[j] = t_prev[j] = 1.0f;
    g[j] = mean_radiant_t4[j] = 1.0;
    pass[j] = 1;
    load(j);
  }
  while (active > 0) {
    float h[Lanes], t_new[Lanes];
    double balance[Lanes];
    for (int j = 0; j < Lanes; ++j) {
      const float t_ref = (t_prev[j] + t_a[j]) * 0.5f;  // single
      h[j] = sphere_coefficient(globe_diameter, air_viscosity(t_ref),
                                air_density(t_ref, p[j]), u[j]);
    }
    for (int j = 0; j < Lanes; ++j) {
      const float excess = t_prev[j] - t_a[j];  // single
      const double convection = static_cast<double>(excess) *
                                (static_cast<double>(h[j]) / emissivity_sigma);
      balance[j] = mean_radiant_t4[j] - convection + g[j];
    }
    for (int j = 0; j < Lanes; ++j) t_new[j] = single(std::pow(balance[j], 0.25));
    for (int j = 0; j < Lanes; ++j) {
      if (row[j] < 0) continue;
      if (finish_pass(t_new[j], &t_prev[j], pass[j], &s->globe[row[j]])) {
        --active;
        load(j);
      } else {
        ++pass[j];
      }
    }
  }
}

// The wet-bulb solver of every prepared row of the slice, with radiation
// (natural wet bulb, flag 1) or without (psychrometric, flag 0).
template <int Lanes, int Radiation>
void wet_bulb_lanes(slice* s, float* out) {
  const float flag = static_cast<float>(Radiation);
  float t_a[Lanes], p[Lanes], u[Lanes], e_a[Lanes], t_prev[Lanes];
  double w[Lanes], mean_radiant_t4[Lanes];
  int row[Lanes], pass[Lanes];
  int next = 0;
  int active = 0;
  auto load = [&](int j) {
    if (next == s->n_prepared) {
      row[j] = -1;
      return;
    }
    const int r = s->prepared[next++];
    const solver_inputs& in = s->inputs[r];
    t_a[j] = in.air_temperature_k;
    p[j] = in.pressure_hpa;
    u[j] = in.wind_speed_m_s;
    e_a[j] = in.ambient.vapor_pressure_hpa;
    w[j] = Radiation != 0 ? s->wick_solar[r] : 0.0;
    mean_radiant_t4[j] = in.ambient.mean_radiant_t4;
    t_prev[j] = in.ambient.dew_point_k;
    pass[j] = 1;
    row[j] = r;
    ++active;
  };
  for (int j = 0; j < Lanes; ++j) {
    row[j] = -1;
    t_a[j] = p[j] = u[j] = e_a[j] = t_prev[j] = 1.0f;
    w[j] = mean_radiant_t4[j] = 1.0;
    pass[j] = 1;
    load(j);
  }
  while (active > 0) {
    float t_ref[Lanes], mu[Lanes], rho[Lanes], h[Lanes], f[Lanes], e_w[Lanes],
        d[Lanes], t_new[Lanes];
    double evaporation[Lanes], ratio[Lanes];
    for (int j = 0; j < Lanes; ++j) {
      t_ref[j] = (t_a[j] + t_prev[j]) * 0.5f;  // single
      mu[j] = air_viscosity(t_ref[j]);
      rho[j] = air_density(t_ref[j], p[j]);
    }
    for (int j = 0; j < Lanes; ++j)
      h[j] = cylinder_coefficient(wick_diameter, mu[j], rho[j], u[j]);
    for (int j = 0; j < Lanes; ++j) {
      f[j] = 0.0f;
      if (Radiation != 0)
        f[j] = single((mean_radiant_t4[j] -
                       std::pow(static_cast<double>(t_prev[j]), 4.0)) *
                          emissivity_sigma +
                      w[j]);
    }
    for (int j = 0; j < Lanes; ++j) e_w[j] = esat(t_prev[j], 0);
    for (int j = 0; j < Lanes; ++j) d[j] = vapor_diffusivity(t_ref[j], p[j]);
    for (int j = 0; j < Lanes; ++j) {
      const float rho_d = rho[j] * d[j];       // single
      const float schmidt = mu[j] / rho_d;     // single
      const float latent = heat_of_vaporization(t_ref[j]);
      const float deficit = e_w[j] - e_a[j];   // single
      const float dry_pressure = p[j] - e_w[j];  // single
      evaporation[j] = (static_cast<double>(latent) / evaporation_ratio) *
                       static_cast<double>(deficit) /
                       static_cast<double>(dry_pressure);
      ratio[j] = prandtl_air / static_cast<double>(schmidt);
    }
    for (int j = 0; j < Lanes; ++j) {
      const double depression =
          evaporation[j] * std::pow(ratio[j], schmidt_exponent);
      const float f_over_h = f[j] / h[j];  // single
      const float rise = f_over_h * flag;  // single
      t_new[j] = single((static_cast<double>(t_a[j]) - depression) +
                        static_cast<double>(rise));
    }
    for (int j = 0; j < Lanes; ++j) {
      if (row[j] < 0) continue;
      if (finish_pass(t_new[j], &t_prev[j], pass[j], &out[row[j]])) {
        --active;
        load(j);
      } else {
        ++pass[j];
      }
    }
  }
}

template <int Lanes>
void compute_slice(const row_input* rows, row_result* results, int n) {
  slice s;
  s.n_prepared = 0;
  for (int i = 0; i < n; ++i) {
    const row_input& r = rows[i];
    solver_inputs& in = s.inputs[i];
    if (prepare_observation(r.year, r.month, r.day, r.hour, r.minute,
                            r.gmt_offset_hours, r.averaging_minutes,
                            r.latitude_deg_north, r.longitude_deg_east,
                            r.solar_w_m2, r.pressure_hpa, r.air_temperature_c,
                            r.relative_humidity_percent, r.wind_speed_m_s,
                            r.wind_height_m,
                            r.vertical_temperature_difference_c, r.urban,
                            &in) != 0) {
      results[i].code = -1;
      for (float& v : results[i].value) v = failure_value;
      continue;
    }
    s.globe_solar[i] =
        globe_solar_term(in.solar_w_m2, in.direct_beam_fraction, in.cos_zenith);
    s.wick_solar[i] =
        wick_solar_term(in.solar_w_m2, in.direct_beam_fraction, in.cos_zenith);
    s.prepared[s.n_prepared++] = i;
  }
  globe_lanes<Lanes>(&s);
  wet_bulb_lanes<Lanes, 1>(&s, s.natural);
  wet_bulb_lanes<Lanes, 0>(&s, s.psychrometric);
  for (int k = 0; k < s.n_prepared; ++k) {
    const int i = s.prepared[k];
    float* v = results[i].value;
    v[value::estimated_wind_speed_m_s] = s.inputs[i].wind_speed_m_s;
    v[value::globe_temperature_c] = s.globe[i];
    v[value::natural_wet_bulb_c] = s.natural[i];
    v[value::psychrometric_wet_bulb_c] = s.psychrometric[i];
    results[i].code = combine_wbgt(s.inputs[i].air_temperature_c, s.globe[i],
                                   s.natural[i], &v[value::wbgt_c]);
  }
}

template <int Lanes>
void compute_all(const row_input* rows, row_result* results, int n) {
  for (int start = 0; start < n; start += batch_rows) {
    const int m = n - start < batch_rows ? n - start : batch_rows;
    compute_slice<Lanes>(rows + start, results + start, m);
  }
}

}  // namespace

void compute_wbgt_batch(const row_input* rows, row_result* results, int n,
                        int lanes) noexcept {
  switch (lanes) {
    case 4: compute_all<4>(rows, results, n); break;
    case 12: compute_all<12>(rows, results, n); break;
    case 16: compute_all<16>(rows, results, n); break;
    default: compute_all<8>(rows, results, n); break;
  }
}

}  // namespace tarnu
