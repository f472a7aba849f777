# Sorts the installed headers for the check that each one compiles on its
# own. Parsing the standard headers is nearly all that check costs, and most
# headers read the same heavy ones through one kernel header (the base). A
# header that reaches the base, directly or not, can take the standard
# headers the base reads precompiled without the check saying anything else:
# they are among the headers it reads anyway, and every header's own
# includes come before its code, so what it reads after them it also reads
# on its own. A header whose includes do not all come first voids that
# reasoning: then no header takes them precompiled.
#
# qirn_header_groups(<root> <base> <shared> <plain> <std>) sets, relative to
# <root>: <shared>, the headers that reach <base>; <plain>, the others (the
# base among them); <std>, the standard headers the base reads, directly or
# not, in the form of an include ("<vector>").
function(qirn_header_groups root base out_shared out_plain out_std)
  file(GLOB_RECURSE headers RELATIVE ${root} ${root}/*.h)
  set(late)
  foreach(h IN LISTS headers)
    file(READ ${root}/${h} text)
    # The lines before the first one that is neither blank, a comment nor a
    # directive; an include after them is an include after code.
    string(REGEX MATCH "^([ \t]*(#[^\n]*|//[^\n]*)?\n)*" preamble "${text}")
    string(LENGTH "${preamble}" length)
    string(SUBSTRING "${text}" ${length} -1 body)
    if(body MATCHES "\n[ \t]*#[ \t]*include")
      list(APPEND late ${h})
    endif()
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" quoted "${text}")
    string(REGEX MATCHALL "#[ \t]*include[ \t]*<[^>]+>" angled "${text}")
    set(kernel_includes)
    foreach(q IN LISTS quoted)
      string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" q "${q}")
      if(q IN_LIST headers)
        list(APPEND kernel_includes ${q})
      endif()
    endforeach()
    set(std_includes)
    foreach(a IN LISTS angled)
      string(REGEX REPLACE ".*(<[^>]+>)" "\\1" a "${a}")
      list(APPEND std_includes "${a}")
    endforeach()
    string(MAKE_C_IDENTIFIER ${h} id)
    set(includes_${id} ${kernel_includes})
    set(std_${id} ${std_includes})
  endforeach()

  set(shared)
  set(std)
  if(base IN_LIST headers AND NOT late)
    # The standard headers of the base's closure.
    set(pending ${base})
    set(seen)
    while(pending)
      list(POP_FRONT pending h)
      if(h IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${h})
      string(MAKE_C_IDENTIFIER ${h} id)
      list(APPEND std ${std_${id}})
      list(APPEND pending ${includes_${id}})
    endwhile()
    list(REMOVE_DUPLICATES std)
    # The headers that reach the base: what includes it, what includes
    # those, and so on.
    set(pending ${base})
    set(reached ${base})
    while(pending)
      list(POP_FRONT pending target)
      foreach(h IN LISTS headers)
        string(MAKE_C_IDENTIFIER ${h} id)
        if(NOT h IN_LIST reached AND target IN_LIST includes_${id})
          list(APPEND reached ${h})
          list(APPEND pending ${h})
        endif()
      endforeach()
    endwhile()
    set(shared ${reached})
    list(REMOVE_ITEM shared ${base})
  elseif(late)
    list(JOIN late ", " late)
    message(STATUS "includes after code in ${late}: every header is checked without precompiled standard headers")
  endif()
  set(plain ${headers})
  if(shared)
    list(REMOVE_ITEM plain ${shared})
  endif()
  set(${out_shared} ${shared} PARENT_SCOPE)
  set(${out_plain} ${plain} PARENT_SCOPE)
  set(${out_std} ${std} PARENT_SCOPE)
endfunction()
