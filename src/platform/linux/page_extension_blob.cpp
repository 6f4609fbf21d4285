// The page extension's bytes, compiled into the executable (QUORVEL_PAGE_EXTENSION is its path).
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl quorvel_page_extension_start\n"
        ".globl quorvel_page_extension_end\n"
        "quorvel_page_extension_start:\n"
        ".incbin \"" QUORVEL_PAGE_EXTENSION "\"\n"
        "quorvel_page_extension_end:\n"
        ".previous\n");
