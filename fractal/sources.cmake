list(APPEND CORE_SOURCES
  fractal/render.cpp
  fractal/formulas.cpp
  fractal/pointpass.cpp
)
# The pass's scalar code is compiled for instruction sets with fused multiply-adds too, and GCC's
# loop vectoriser fuses complex products there (vfmaddsub) even with -ffp-contract=off: the vectors
# in that file are written by hand, so the vectoriser is switched off for it.
set_source_files_properties(fractal/pointpass.cpp PROPERTIES COMPILE_OPTIONS "-fno-tree-vectorize")
