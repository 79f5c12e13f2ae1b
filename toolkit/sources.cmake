list(APPEND CORE_SOURCES
  toolkit/window.cpp
  toolkit/pointer.cpp
  toolkit/skin.cpp
  toolkit/manager.cpp
  toolkit/animation.cpp
)
