# cmake -DLOCALIZATION_DIR=... -DOUTPUT_DIR=... -P GeneratePages.cmake
# Writes the privacy and supported-languages pages the application ships, one folder per
# language table (OUTPUT_DIR/<code>/privacy.html, languages.html), from the page.* texts of that
# table; a text a table lacks is taken from en.json, as the application does.

# The target languages in the order the settings sheet lists them.
set(codes es pt fr ja ru zh de ko hi id vi it en)

file(READ "${LOCALIZATION_DIR}/en.json" english)

function(escaped out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(code IN LISTS codes)
  file(READ "${LOCALIZATION_DIR}/${code}.json" table)
  # say(<var> <key>): the table's text for <key>, else the English one, escaped for HTML.
  macro(say var key)
    string(JSON ${var} ERROR_VARIABLE missing GET "${table}" "${key}")
    if(missing)
      string(JSON ${var} GET "${english}" "${key}")
    endif()
    escaped(${var} "${${var}}")
  endmacro()

  set(head "<!DOCTYPE html>\n<html lang=\"${code}\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width\">\n")
  set(style "<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;padding:0 1em;line-height:1.5}code{font-family:monospace}</style>\n")

  say(title page.privacy.title)
  say(sentHeading page.privacy.sentHeading)
  say(sentAudio page.privacy.sentAudio)
  say(sentCredential page.privacy.sentCredential)
  say(sentNothingElse page.privacy.sentNothingElse)
  say(storedHeading page.privacy.storedHeading)
  say(storedCredential page.privacy.storedCredential)
  say(storedSettings page.privacy.storedSettings)
  say(storedTranscripts page.privacy.storedTranscripts)
  say(storedUsage page.privacy.storedUsage)
  file(WRITE "${OUTPUT_DIR}/${code}/privacy.html"
    "${head}<title>${title}</title>\n${style}</head>\n<body>\n<h1>${title}</h1>\n"
    "<h2>${sentHeading}</h2>\n<ul>\n<li>${sentAudio}</li>\n<li>${sentCredential}</li>\n<li>${sentNothingElse}</li>\n</ul>\n"
    "<h2>${storedHeading}</h2>\n<ul>\n<li>${storedCredential}</li>\n<li>${storedSettings}</li>\n<li>${storedTranscripts}</li>\n<li>${storedUsage}</li>\n</ul>\n"
    "</body>\n</html>\n")

  say(title page.languages.title)
  say(targetHeading page.languages.targetHeading)
  say(targetIntro page.languages.targetIntro)
  say(spokenHeading page.languages.spokenHeading)
  say(spokenDetected page.languages.spokenDetected)
  set(items "")
  foreach(target IN LISTS codes)
    say(name language.${target})
    string(APPEND items "<li>${name} (<code>${target}</code>)</li>\n")
  endforeach()
  file(WRITE "${OUTPUT_DIR}/${code}/languages.html"
    "${head}<title>${title}</title>\n${style}</head>\n<body>\n<h1>${title}</h1>\n"
    "<h2 id=\"target\">${targetHeading}</h2>\n<p>${targetIntro}</p>\n<ul>\n${items}</ul>\n"
    "<h2 id=\"spoken\">${spokenHeading}</h2>\n<p>${spokenDetected}</p>\n"
    "</body>\n</html>\n")
endforeach()
