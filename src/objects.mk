# The objects of the shared library, for every platform: ../configure
# appends this file to the Makevars it writes (Unix), and Makevars.win
# includes it (Windows). Add a new source file here only.
TARNU_OBJECTS = binding/init.o binding/esat.o binding/calculate.o binding/row_table.o \
  binding/columns.o binding/validate.o binding/process.o binding/digest.o \
  binding/sun.o binding/csv.o binding/summary.o \
  model/moist_air.o \
  model/solar_position.o model/solar_parameters.o model/wind.o \
  model/globe.o model/wet_bulb.o model/wbgt.o model/batch.o model/powers.o
