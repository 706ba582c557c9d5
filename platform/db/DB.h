// The data-access layer in one include: field definitions, fields, variants, datasets,
// data sources and data links.
#pragma once

#include "db/Classes.h"
#include "db/DBTypes.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "db/Variant.h"
