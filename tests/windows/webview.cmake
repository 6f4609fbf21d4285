# The popup window, its geometry and addresses.
quorvel_backend_test(win_popup_test DESKTOP windows/popup_geometry_test.cpp windows/popup_window_test.cpp
  windows/web_address_test.cpp LIBS quorvel_platform_windows)
# Our WebView2 declarations against the public SDK's facts, the handlers we give the engine, the search
# for the runtime, the requests for an environment and the web view over it. There is no runtime
# under Wine: these use objects of their own in the engine's place.
quorvel_backend_test(win_webview2_test DESKTOP windows/webview2_abi_test.cpp windows/com_test.cpp
  windows/webview2_loader_test.cpp windows/webview_test.cpp
  LIBS quorvel_platform_windows quorvel_platform_fake GTest::gmock)
target_compile_definitions(win_webview2_test PRIVATE QUORVEL_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
