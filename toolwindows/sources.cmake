list(APPEND CORE_SOURCES
  toolwindows/toolwindows.cpp
  toolwindows/filedialog.cpp
)
