list(APPEND CORE_SOURCES
  fractal/render.cpp
  fractal/formulas.cpp
)
