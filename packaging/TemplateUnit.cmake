# tarvo-agentd@.service, one agent per exchange on a host, made from the plain
# unit tarvo-agentd.service so the two cannot drift apart: the instance NAME
# reads /etc/tarvo-agent/NAME.ini and works and keeps its state in
# /var/lib/tarvo-agent/NAME/, which only it may write.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tarvo-agentd.service)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/tarvo-agentd.service template_unit)

# Each line the instance changes must be found exactly once.
foreach(edit IN ITEMS
    "Description=Tarvo Agent:|Description=Tarvo Agent %i:"
    "--config /etc/tarvo-agent/Agent.ini\n|--config /etc/tarvo-agent/%i.ini\n"
    "WorkingDirectory=/var/lib/tarvo-agent\n|WorkingDirectory=/var/lib/tarvo-agent/%i\n"
    "StateDirectory=tarvo-agent\n|StateDirectory=tarvo-agent/%i\n"
    "Environment=HOME=/var/lib/tarvo-agent\n|Environment=HOME=/var/lib/tarvo-agent/%i\n")
  string(FIND "${edit}" "|" bar)
  string(SUBSTRING "${edit}" 0 ${bar} from)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${edit}" ${bar} -1 to)
  string(REPLACE "${from}" "" without "${template_unit}")
  string(LENGTH "${template_unit}" before)
  string(LENGTH "${without}" after)
  string(LENGTH "${from}" length)
  math(EXPR found "(${before} - ${after}) / ${length}")
  if(NOT found EQUAL 1)
    string(STRIP "${from}" from)
    message(FATAL_ERROR "tarvo-agentd.service holds \"${from}\" ${found} times, not once: "
                        "the template unit tarvo-agentd@.service cannot be made from it")
  endif()
  string(REPLACE "${from}" "${to}" template_unit "${template_unit}")
endforeach()

# Nothing of the plain unit's own settings file or state may be left to be
# shared by the instances.
if(template_unit MATCHES "Agent\\.ini|/var/lib/tarvo-agent([^/]|/[^%])|StateDirectory=tarvo-agent[^/]")
  message(FATAL_ERROR "tarvo-agentd@.service would share \"${CMAKE_MATCH_0}\" of the plain unit: "
                      "make packaging/TemplateUnit.cmake give it the instance's own")
endif()

file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarvo-agentd@.service CONTENT
  "# tarvo-agentd@NAME.service: the agent of one exchange among several on this
# host, made from tarvo-agentd.service. NAME reads /etc/tarvo-agent/NAME.ini
# and keeps its state in /var/lib/tarvo-agent/NAME/.
${template_unit}")
