# The keyboard, the hot key, the clipboard and other programs' windows, against the system's own
# (Wine's, on a virtual display). The backend's library is static: each test pulls only what it uses.
# The choice of key for a character, and the terminals told apart by their window class.
quorvel_backend_test(win_input_tables_test windows/input_tables_test.cpp LIBS quorvel_platform_windows)
# The Unicode clipboard, while another thread holds it too, and its sequence number.
quorvel_backend_test(win_clipboard_test DESKTOP windows/clipboard_test.cpp LIBS quorvel_platform_windows)
# The hot key, the synthetic keys into a window of the test, and the keys held.
quorvel_backend_test(win_keyboard_test DESKTOP windows/keyboard_test.cpp LIBS quorvel_platform_windows)
# The core's fallback when another program holds Ctrl+1, through the real hot key.
quorvel_test(win_shortcut_fallback_test DESKTOP windows/shortcut_fallback_test.cpp)
target_link_libraries(win_shortcut_fallback_test PRIVATE quorvel_platform_windows)
