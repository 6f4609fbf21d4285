# The popup window, its geometry and addresses, and the search for the WebView2 runtime. There is no
# runtime under Wine: the web view itself is only built here.
quorvel_backend_test(win_popup_test DESKTOP windows/popup_geometry_test.cpp windows/popup_window_test.cpp
  windows/web_address_test.cpp windows/webview2_loader_test.cpp LIBS quorvel_platform_windows)
