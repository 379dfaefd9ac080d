# Read by ctest once it has listed the cases of a test program (tests/CMakeLists.txt): labels and
# scheduling case by case, by name. The names are PROGRAM.Suite.Case, with Prefix/ and /param where
# the case is one row of a table.

# More than about two seconds each on the 2-core machine, run alone: real images made by Debian's tools,
# joins of hundreds of MiB, the settings fuzzer, every priority level.
set(velkorSlow
    "^core\\.Tools/Layouts\\."
    "^core\\.LayoutMarks\\."
    "^core\\.IniFuzz\\."
    "^core\\.JoinWorker\\.ProgressReadDuringTheCopy"
    "^cli\\.Tools/SplitLayouts\\."
    "^cli\\.JoinFaultRivals\\."
    "^cli\\.RealIsoImage\\."
    "^cli\\.Levels/PriorityLevel\\."
    "^cli\\.DeclaredSize\\.")

# Cases that do more when run as root: they mount filesystems, take user nobody's place or raise a
# priority; as another user they skip that part with the reason.
set(velkorRoot
    "^core\\.Mounted/"
    "^core\\.ThreadPriority"
    "^cli\\.Faults/JoinFault\\..*(Full|Space)"
    "^window\\.Navigation.*Tmpfs")

# Cases that cannot share the machine, and the resource each holds: a lock keeps two holders of one
# resource apart and lets everything else run beside them.
set(velkorLocks)

list(JOIN velkorSlow "|" velkorSlowPattern)
list(JOIN velkorRoot "|" velkorRootPattern)
foreach(velkorCase IN LISTS core_tests_TESTS cli_tests_TESTS window_tests_TESTS)
  string(REGEX MATCH "^[a-z]+" velkorLabels "${velkorCase}")
  if(velkorCase MATCHES "${velkorSlowPattern}")
    list(APPEND velkorLabels slow)
  endif()
  if(velkorCase MATCHES "${velkorRootPattern}")
    list(APPEND velkorLabels root)
  endif()
  set_tests_properties("${velkorCase}" PROPERTIES LABELS "${velkorLabels}")
endforeach()
