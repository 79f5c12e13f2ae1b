list(APPEND CORE_SOURCES
  shell/platform_files.cpp
  shell/datafolder.cpp
  shell/textutil.cpp
  shell/app.cpp
  shell/compose.cpp
  shell/hotkeys.cpp
  shell/savepicture.cpp
)
