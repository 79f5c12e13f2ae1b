list(APPEND CORE_SOURCES
  widgets/button.cpp
  widgets/scrollarea.cpp
  widgets/textedit.cpp
  widgets/textbox.cpp
)
