# The widget tests of this folder press keys and drag with the widget set's
# test library.
qv_link_qttest(test_modules_system_qt)
