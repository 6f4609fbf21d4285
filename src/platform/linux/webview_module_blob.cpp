// The web-view module's bytes, compiled into the executable (QUORVEL_WEBVIEW_MODULE is its path).
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl quorvel_webview_module_start\n"
        ".globl quorvel_webview_module_end\n"
        "quorvel_webview_module_start:\n"
        ".incbin \"" QUORVEL_WEBVIEW_MODULE "\"\n"
        "quorvel_webview_module_end:\n"
        ".previous\n");
