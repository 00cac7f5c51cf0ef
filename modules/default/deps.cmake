# The default module's window tests press keys and click the widgets as the
# window system delivers them.
qv_link_qttest(test_modules_default_qt)
