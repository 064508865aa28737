// The browser's build of the emulator runs on our interpreter alone, which runs every
// instruction a show is made of. Unicorn, to which the interpreter hands the rare
// instruction it does not run itself, is not built for the browser: these entry
// points stand in for it and open no engine, so that such an instruction ends the run
// with the emulator's own message ("cannot start the processor emulator ...").
#include <unicorn/unicorn.h>

uc_err uc_open(uc_arch arch, uc_mode mode, uc_engine** uc) {
    (void)arch, (void)mode;
    *uc = 0;
    return UC_ERR_ARCH;
}
const char* uc_strerror(uc_err code) {
    (void)code;
    return "no processor emulator besides the interpreter in this build";
}
uc_err uc_close(uc_engine* uc) {
    (void)uc;
    return UC_ERR_HANDLE;
}
uc_err uc_context_alloc(uc_engine* uc, uc_context** context) {
    (void)uc, (void)context;
    return UC_ERR_HANDLE;
}
uc_err uc_context_free(uc_context* context) {
    (void)context;
    return UC_ERR_HANDLE;
}
uc_err uc_context_restore(uc_engine* uc, uc_context* context) {
    (void)uc, (void)context;
    return UC_ERR_HANDLE;
}
uc_err uc_context_save(uc_engine* uc, uc_context* context) {
    (void)uc, (void)context;
    return UC_ERR_HANDLE;
}
uc_err uc_ctl(uc_engine* uc, uc_control_type control, ...) {
    (void)uc, (void)control;
    return UC_ERR_HANDLE;
}
uc_err uc_emu_start(uc_engine* uc, uint64_t begin, uint64_t until, uint64_t timeout, size_t count) {
    (void)uc, (void)begin, (void)until, (void)timeout, (void)count;
    return UC_ERR_HANDLE;
}
uc_err uc_emu_stop(uc_engine* uc) {
    (void)uc;
    return UC_ERR_HANDLE;
}
uc_err uc_hook_add(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data, uint64_t begin, uint64_t end,
                   ...) {
    (void)uc, (void)hh, (void)type, (void)callback, (void)user_data, (void)begin, (void)end;
    return UC_ERR_HANDLE;
}
uc_err uc_mem_map_ptr(uc_engine* uc, uint64_t address, size_t size, uint32_t perms, void* ptr) {
    (void)uc, (void)address, (void)size, (void)perms, (void)ptr;
    return UC_ERR_HANDLE;
}
uc_err uc_mem_unmap(uc_engine* uc, uint64_t address, size_t size) {
    (void)uc, (void)address, (void)size;
    return UC_ERR_HANDLE;
}
uc_err uc_mmio_map(uc_engine* uc, uint64_t address, size_t size, uc_cb_mmio_read_t read_cb, void* user_data_read,
                   uc_cb_mmio_write_t write_cb, void* user_data_write) {
    (void)uc, (void)address, (void)size, (void)read_cb, (void)user_data_read, (void)write_cb, (void)user_data_write;
    return UC_ERR_HANDLE;
}
uc_err uc_reg_read(uc_engine* uc, int regid, void* value) {
    (void)uc, (void)regid, (void)value;
    return UC_ERR_HANDLE;
}
uc_err uc_reg_write(uc_engine* uc, int regid, const void* value) {
    (void)uc, (void)regid, (void)value;
    return UC_ERR_HANDLE;
}
