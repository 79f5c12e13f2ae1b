list(APPEND CORE_SOURCES
  textstyle/textstyle.cpp
  textstyle/text.cpp
)
