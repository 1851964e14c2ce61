# USER/GDI sources of libhwin32.
list(APPEND HWIN32_USER_SOURCES)
